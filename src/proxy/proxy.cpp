/*
 * Runs the HTTP or HTTPS server that takes tool calls and passes them to the relay. NewProxy
 * checks its inputs and builds the shared state, Start sets up the server, binds and serves from a
 * thread, and Close stops the loop, which the destructor then joins. Requests on a known path go
 * to a routed handler; the rest reach the library's error handler, which sorts out those it can
 * still answer. Server, call context and flags sit in one shared block, which detached connection
 * threads keep alive beyond the Proxy itself.
 */
#include "proxy/proxy.h"

#include <fmt/format.h>
#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <thread>

#include "base/strings.h"
#include "config/deployment.h"
#include "platform/listen_socket.h"
#include "proxy/relay.h"
#include "proxy/tls_key_pair.h"
#include "transport/pinned_client.h"

namespace veze::proxy {
namespace {

constexpr std::string_view kNotFoundText = "404 page not found";
// Idle keep-alive connections hold a thread each; let them go soon.
constexpr time_t kKeepAliveSeconds = 5;
constexpr std::size_t kKeepAliveMaxRequests = 10000;
// Start sleeps at least one millisecond per round, so it gives the loop some two seconds before
// going on regardless.
constexpr int kStartWaitRounds = 2000;

struct ListenAddress {
  std::string host;
  int port = 0;
};

Result<ListenAddress> splitListenAddress(const std::string& address) {
  const auto colon = address.rfind(':');
  if (colon == std::string::npos) {
    return fail(fmt::format("listen tcp {0}: address {0}: missing port in address", address));
  }
  std::string host = address.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) host = "0.0.0.0";
  const std::string_view portText = std::string_view(address).substr(colon + 1);
  int port = -1;
  const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  // The whole text must be one number: from_chars fails on empty text, stops early at the x of
  // "80x", and 65536 falls out of range. Port 0 passes and later means any free port.
  if (error != std::errc() || end != portText.data() + portText.size() || port < 0 || port > 65535) {
    return fail(fmt::format("listen tcp {0}: address {1}: invalid port", address, portText));
  }
  return ListenAddress{.host = std::move(host), .port = port};
}

std::string lowerFirst(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

// Owned by the Proxy and, while a connection runs, by that connection's thread too. serving must
// be joined before this goes, since destroying a joinable thread ends the process.
struct Proxy::Shared {
  std::string listenAddr;
  std::string tlsCert;
  std::string tlsKey;
  std::shared_ptr<CallContext> context;
  std::unique_ptr<httplib::Server> server;
  std::thread serving;
  std::atomic<int> port{0};
  std::atomic<bool> closed{false};
};

// One thread per accepted connection. A thread keeps the server alive while
// it runs, so closing the proxy never pulls it from under a call.
class ThreadPerConnection final : public httplib::TaskQueue {
 public:
  // Weak, because the server lives inside the owner and keeps the factory that holds this pointer;
  // a strong one would form a cycle that never frees.
  explicit ThreadPerConnection(std::weak_ptr<void> owner) : owner_(std::move(owner)) {}
  void enqueue(std::function<void()> work) override {
    std::thread([work = std::move(work), keep = owner_.lock()] { work(); }).detach();
  }
  // Nothing to stop or wait for: each thread is detached and ends with its connection.
  void shutdown() override {}

 private:
  std::weak_ptr<void> owner_;
};

namespace {

void answerHealth(const httplib::Request&, httplib::Response& response) {
  response.status = 200;
  response.set_content(std::string(kHealthBody), "application/json");
}

// Wrong methods are routed too, so that the handler itself answers them, with 405 on a provider
// path. The library sends HEAD through the GET routes, so it needs no line here.
void registerEveryMethod(httplib::Server& server, const std::string& pattern,
                         const httplib::Server::Handler& handler) {
  server.Get(pattern, handler);
  server.Post(pattern, handler);
  server.Put(pattern, handler);
  server.Patch(pattern, handler);
  server.Delete(pattern, handler);
  server.Options(pattern, handler);
}

// Routes are matched whole; the dots of a path are no wildcards.
std::string exactPattern(std::string_view path) {
  std::string pattern;
  for (char c : path) {
    if (c == '.') pattern += '\\';
    pattern += c;
  }
  return pattern;
}

// Set by a route handler, so that the library's error answer never
// replaces an answer a handler made (a relayed 404 with no body, say).
thread_local bool routed = false;

httplib::Server::Handler routedHandler(httplib::Server::Handler handler) {
  return [handler = std::move(handler)](const httplib::Request& request, httplib::Response& response) {
    // Set before the call, so it holds even when the handler throws.
    routed = true;
    handler(request, response);
  };
}

bool hasBody(const httplib::Request& request) {
  return request.has_header("Content-Length") || request.has_header("Transfer-Encoding");
}

// Answers for requests no handler took: an unknown path, a method the
// library does not route, a POST without any body, a body it could not read.
void answerUnrouted(const std::shared_ptr<CallContext>& context, const httplib::Request& request,
                    httplib::Response& response) {
  // Reads and clears the flag in one step; a set flag means a handler already made this answer.
  if (std::exchange(routed, false)) return;
  if (request.path == kHealthPath) return answerHealth(request, response);
  for (const Provider* provider : {&openAIProvider(), &anthropicProvider()}) {
    if (request.path != provider->path) continue;
    // A POST that declares no body counts as a call with an empty one: the library's error status
    // is put back to 200 and the normal path decides on the answer.
    if (request.method == "POST" && !hasBody(request)) {
      response.status = 200;
      return handleProviderCall(*provider, context, request, response);
    }
    // A POST that comes this far announced a body that could not be read; another method is one
    // the library has no route for.
    return answerPlain(response, request.method == "POST" ? 400 : 405,
                       request.method == "POST" ? "failed to read body" : "method not allowed");
  }
  answerPlain(response, 404, kNotFoundText);
}

}  // namespace

Proxy::Proxy(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

Proxy::~Proxy() {
  // The join would wait forever on a running loop, so the stop comes first. serving is not
  // joinable if Start never got as far as its thread.
  Close();
  if (shared_->serving.joinable()) shared_->serving.join();
}

Result<std::unique_ptr<Proxy>> Proxy::NewProxy(std::string listenAddr, std::string tlsCert,
                                               std::string tlsKey, std::optional<transport::Signer> signer,
                                               std::string userId,
                                               std::shared_ptr<state::SessionMapper> sessionMapper,
                                               const std::filesystem::path& dataDir) {
  if (!signer || !sessionMapper) return fail("proxy: signer and sessionMapper are required");
  if (userId.empty()) return fail("proxy: user id is required");
  // The client is not kept; building it once makes a failing setup show before anything is served.
  auto engine = transport::PinnedClient(config::kEngineHost, kEngineClientTimeout);
  if (!engine) return fail(engine.error().wrap("proxy: failed to create pinned engine client"));

  auto shared = std::make_shared<Shared>();
  shared->listenAddr = std::move(listenAddr);
  shared->tlsCert = std::move(tlsCert);
  shared->tlsKey = std::move(tlsKey);
  shared->context = std::make_shared<CallContext>(
      dataDir, std::move(sessionMapper), Reporter{.signer = std::move(*signer), .userId = std::move(userId)});
  shared->context->counter.createIfMissing();
  return std::unique_ptr<Proxy>(new Proxy(std::move(shared)));
}

Status Proxy::Start() {
  Shared& shared = *shared_;
  if (!shared.tlsCert.empty() && !shared.tlsKey.empty()) {
    auto pair = loadKeyPair(shared.tlsCert, shared.tlsKey);
    if (!pair) return fail(pair.error().wrap("proxy: failed to load TLS cert"));
    shared.server = std::make_unique<httplib::SSLServer>(pair->certificate.get(), pair->key.get());
  } else {
    shared.server = std::make_unique<httplib::Server>();
  }
  httplib::Server& server = *shared.server;
  const std::string listenFailure = fmt::format("proxy: failed to listen on {}", shared.listenAddr);
  if (!server.is_valid()) return fail(Error("tls: cannot set up the server").wrap(listenFailure));

  std::weak_ptr<void> owner = shared_;
  server.new_task_queue = [owner] { return new ThreadPerConnection(owner); };
  server.set_tcp_nodelay(true);
  // The library's default would also let a second proxy share the port.
  server.set_socket_options([](socket_t socket) { platform::allowQuickRelisten(socket); });
  server.set_keep_alive_timeout(kKeepAliveSeconds);
  server.set_keep_alive_max_count(kKeepAliveMaxRequests);
  server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    // A kept-alive connection serves many requests on one thread, so a flag left by the previous
    // one must go before routing.
    routed = false;
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_error_handler(
      [context = shared.context](const httplib::Request& request, httplib::Response& response) {
        answerUnrouted(context, request, response);
      });
  registerEveryMethod(server, exactPattern(kHealthPath), routedHandler(answerHealth));
  for (const Provider* provider : {&openAIProvider(), &anthropicProvider()}) {
    registerEveryMethod(server, exactPattern(provider->path),
                        routedHandler([provider, context = shared.context](const httplib::Request& request,
                                                                           httplib::Response& response) {
                          handleProviderCall(*provider, context, request, response);
                        }));
  }

  auto address = splitListenAddress(shared.listenAddr);
  if (!address) return fail(address.error().wrap(listenFailure));
  errno = 0;
  // Both bind calls are brought to one result: the port in use, or -1 on failure.
  const int port = address->port == 0
                       ? server.bind_to_any_port(address->host)
                       : (server.bind_to_port(address->host, address->port) ? address->port : -1);
  if (port <= 0) {
    const std::string reason = lowerFirst(platform::lastBindFailure());
    return fail(Error(fmt::format("listen tcp {}: bind: {}", shared.listenAddr, reason)).wrap(listenFailure));
  }
  shared.port = port;
  // The reference stays valid because the destructor joins this thread before it lets go of the
  // shared block. A false return after Close is expected, so closed silences the message.
  shared.serving = std::thread([&shared] {
    if (!shared.server->listen_after_bind() && !shared.closed) {
      std::fputs("proxy: serve error: accept failed\n", stderr);
    }
  });
  // The library ignores a stop that comes before its loop runs.
  for (int i = 0; i < kStartWaitRounds && !server.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return {};
}

// Closing twice (the command, then the destructor) must stop the server once:
// the library asserts on a second stop while its loop is still ending.
void Proxy::Close() {
  // The exchange lets one caller through, even from two threads, and sets the flag before the
  // stop, so the serving thread already sees it when its loop ends.
  if (shared_->closed.exchange(true)) return;
  if (shared_->server) shared_->server->stop();
}

int Proxy::port() const { return shared_->port; }

}  // namespace veze::proxy
