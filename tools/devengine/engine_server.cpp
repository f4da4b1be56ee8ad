/*
 * A local HTTPS server that plays the engine and its service hosts, with replies and failures that
 * can be scripted while it runs. Each request goes through State::handle, which tries a scripted
 * failure first, then the service routes, then the signed engine paths, and records the outcome.
 * TLS callbacks refuse whole hosts during the handshake and keep track of open connections, so
 * that stop() can end them. Requests run on worker threads, so shared state is read and changed
 * under one mutex. start() returns once the accept loop runs or its wait expires; stop() has to
 * finish before the state is destroyed.
 */
#include "engine_server.h"

#include <arpa/inet.h>
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "base/json_writer.h"
#include "base/strings.h"
#include "config/deployment.h"
#include "engine_routes.h"

namespace veze::devengine {
namespace {

constexpr std::string_view kChallengePage =
    "<!DOCTYPE html><html><head><title>Just a moment...</title></head>"
    "<body><div id=\"cf-chl-widget\">Checking your browser before accessing the site.</div></body></html>";
// The library serves a kept-alive connection on one worker until it closes,
// so this bounds the connections it keeps: a long-running client sending
// from many threads at once (the proxy's usage reports) holds one each.
constexpr int kWorkerThreads = 128;
constexpr time_t kKeepAliveSeconds = 5;
// A long-running client (the proxy's usage reports) keeps its connections
// for thousands of requests; the library's default closes one after five,
// which costs such a client a TLS handshake every fifth request.
constexpr std::size_t kKeepAliveMaxRequests = 100000;
// About five seconds in all; start() returns the port even if the wait runs out.
constexpr int kStartWaitSteps = 5000;  // of 1 ms

// The server library adds the peer's and its own address as headers.
bool isConnectionPseudoHeader(std::string_view name) {
  return name == "remote_addr" || name == "remote_port" || name == "local_addr" || name == "local_port";
}

// Gives {"error":"not-found"} for the code not-found, or an empty object if writing the JSON
// fails.
std::string errorBody(std::string_view code) {
  json::Writer writer;
  writer.beginObject().key("error").string(code).endObject();
  return writer.finish().value_or("{}");
}

std::string utcNowText() {
  // Rounding down to seconds keeps a fraction out of the printed time.
  return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}",
                     std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

}  // namespace

Failure Failure::Status(int status, std::string body) {
  return Failure{
      .kind = Kind::kStatus, .status = status, .body = std::move(body), .location = {}, .delay = {}};
}
Failure Failure::Html(int status) {
  return Failure{.kind = Kind::kHtml,
                 .status = status,
                 .body = std::string(kChallengePage),
                 .location = {},
                 .delay = {}};
}
Failure Failure::Redirect(int status, std::string location) {
  return Failure{
      .kind = Kind::kRedirect, .status = status, .body = {}, .location = std::move(location), .delay = {}};
}
// Carries no status because the request is answered normally after the wait.
Failure Failure::Delay(std::chrono::milliseconds delay) {
  return Failure{.kind = Kind::kDelay, .status = 0, .body = {}, .location = {}, .delay = delay};
}
// Takes effect in the handshake for the whole host; handle() covers connections that were already
// open.
Failure Failure::Refuse() {
  return Failure{.kind = Kind::kRefuse, .status = 0, .body = {}, .location = {}, .delay = {}};
}
Failure Failure::DropAfterRead() {
  return Failure{.kind = Kind::kDropAfterRead, .status = 0, .body = {}, .location = {}, .delay = {}};
}

// Starts from a neutral reply and overwrites only the fields an option asks for. Unset fields stay
// present as null, except "summary", which is absent unless given.
std::string signalReply(const SignalReplyOptions& options) {
  nlohmann::json reply = {
      {"combined_score", 0},   {"context_pct", 0},          {"decision", "log"},
      {"gate", nullptr},       {"guidance", nullptr},       {"intervention_type", "none"},
      {"nudge", nullptr},      {"outcome_id", nullptr},     {"reason", "dev-engine"},
      {"rule_type", nullptr},  {"session_phase", "active"}, {"threshold", 0.65},
      {"token_budget", 30000}, {"tokens_used", 0},
  };
  if (options.nudge) reply["nudge"] = {{"level", "warn"}, {"message", *options.nudge}};
  if (options.gate) reply["gate"] = {{"message", *options.gate}};
  if (options.summary) reply["summary"] = *options.summary;
  if (options.compress) reply["guidance"] = {{"context_compress", true}};
  return json::encode(reply).value_or("{}");
}

// The mutex guards stopping, replies, failures, recorded and liveConnections. It is not recursive,
// so a method that locks it must not be called with it held.
struct EngineServer::State {
  ServerOptions options;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread listener;
  int port = 0;

  mutable std::mutex mutex;
  std::condition_variable stopped;
  bool stopping = false;
  std::map<std::string, std::pair<int, std::string>> replies;
  std::map<std::pair<std::string, std::string>, Failure> failures;
  std::vector<RecordedRequest> recorded;
  std::optional<SignatureCheck> signatures;
  std::set<SSL*> liveConnections;
  ServiceRoutes service;

  // options is declared before service, so options.trusted already holds the moved-in value when
  // service is built from it.
  explicit State(ServerOptions opts)
      : options(std::move(opts)), service(options.trusted, VEZE_DEVENGINE_RELEASE_KEY) {
    if (options.trusted) signatures.emplace(*options.trusted);
    // Each path that enginePathFor can return has an entry here, which handle() relies on when it
    // uses at().
    replies["/signal"] = {200, signalReply()};
    replies["/telemetry"] = {200, R"({"ok":true})"};
    replies["/firewall/verdict"] = {200, R"({"ok":true})"};
    replies["/spool-runtime"] = {200, R"({"ok":true})"};
    replies["/budget/list"] = {200, R"({"budgets":[]})"};
  }

  // An entry for the exact path wins over one with an empty path, which stands for the whole host.
  // It returns a copy, so the caller can wait or answer without holding the lock.
  std::optional<Failure> failureFor(const std::string& host, const std::string& path) const {
    std::lock_guard lock(mutex);
    for (const auto& key : {std::pair{host, path}, std::pair{host, std::string()}}) {
      if (auto it = failures.find(key); it != failures.end()) return it->second;
    }
    return std::nullopt;
  }

  // A refusal registered for any path refuses the entire host, since the handshake comes before a
  // path is known.
  bool refusesHost(const std::string& host) const {
    std::lock_guard lock(mutex);
    return std::ranges::any_of(failures, [&](const auto& entry) {
      return entry.first.first == host && entry.second.kind == Failure::Kind::kRefuse;
    });
  }

  // Waits for `delay` unless the server stops first.
  void pause(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex);
    // The wait gives up the mutex while it sleeps, so other requests go on during a delay.
    stopped.wait_for(lock, delay, [&] { return stopping; });
  }

  // "" when the request is signed by the trusted device, else the error code.
  std::string verify(const httplib::Request& request) {
    // Without a trusted device there is nothing to check against, and each request passes.
    if (!signatures) return "";
    return signatures->check(
        [&](std::string_view name) { return request.get_header_value(std::string(name).c_str()); },
        request.body);
  }

  // Status 0 marks a request that was dropped without an answer. Only accepted requests are
  // logged, but all that reach this method are stored.
  void record(const httplib::Request& request, const std::string& host, int status, bool accepted) {
    RecordedRequest entry{.host = host,
                          .method = request.method,
                          .path = request.path,
                          .headers = {},
                          .body = request.body,
                          .peer = request.remote_addr + ":" + std::to_string(request.remote_port),
                          .status = status,
                          .accepted = accepted};
    for (const auto& [name, value] : request.headers) {
      // Names are stored in lower case, so lookups need no case handling; for a repeated header
      // one value remains.
      std::string lower = toLowerAscii(name);
      if (!isConnectionPseudoHeader(lower)) entry.headers[std::move(lower)] = value;
    }
    // Called before the lock is taken, so a slow log does not hold up other requests. Several
    // workers can be in it at once.
    if (accepted && options.log) options.log(logLine(entry));
    std::lock_guard lock(mutex);
    recorded.push_back(std::move(entry));
  }

  static std::string logLine(const RecordedRequest& entry) {
    json::Writer writer;
    writer.beginObject().key("ts").string(utcNowText()).key("host").string(entry.host);
    writer.key("method")
        .string(entry.method)
        .key("path")
        .string(entry.path)
        .key("status")
        .integer(entry.status);
    writer.key("headers").beginObject();
    for (const auto& [name, value] : entry.headers) writer.key(name).string(value);
    writer.endObject().key("body").string(entry.body).endObject();
    return writer.finish().value_or("{}");
  }

  // The order matters: a scripted failure overrides any route, service routes may use other
  // methods than POST, and an engine path is recognised before the signature is checked. An
  // unknown path therefore gives 404 even when unsigned, and a known one with a bad signature
  // gives 401.
  void handle(const httplib::Request& request, httplib::Response& response) {
    const std::string host = hostWithoutPort(request.get_header_value("Host"));
    const auto answer = [&](int status, std::string body, const char* type, bool accepted) {
      response.status = status;
      response.set_content(std::move(body), type);
      record(request, host, status, accepted);
    };
    if (auto failure = failureFor(host, request.path)) {
      switch (failure->kind) {
        case Failure::Kind::kStatus:
          return answer(failure->status, failure->body, "application/json", false);
        case Failure::Kind::kHtml:
          return answer(failure->status, failure->body, "text/html", false);
        case Failure::Kind::kRedirect:
          response.set_header("Location", failure->location);
          return answer(failure->status, "", "text/plain", false);
        case Failure::Kind::kRefuse:  // a connection made before the refusal
          return answer(503, errorBody("refused"), "application/json", false);
        case Failure::Kind::kDelay:
          pause(failure->delay);
          // Leaves only the switch: after the wait the request goes on to its normal answer.
          break;
        case Failure::Kind::kDropAfterRead:
          // A badly signed request still gets its 401, so a drop tells a test that the request
          // arrived complete and correctly signed.
          if (const std::string problem = verify(request); !problem.empty()) {
            return answer(401, errorBody(problem), "application/json", false);
          }
          record(request, host, 0, false);
          return dropConnectionOf(request);
      }
    }
    if (serveService(request, response, host)) return;
    if (request.method != "POST") return answer(404, errorBody("not-found"), "application/json", false);
    const std::string enginePath = enginePathFor(host, request.path);
    if (enginePath.empty()) return answer(404, errorBody("not-found"), "application/json", false);
    if (const std::string problem = verify(request); !problem.empty()) {
      return answer(401, errorBody(problem), "application/json", false);
    }
    std::pair<int, std::string> reply;
    {
      // The reply is copied inside this block because answer() records the request, which takes
      // the same mutex again.
      std::lock_guard lock(mutex);
      reply = replies.at(enginePath);
    }
    answer(reply.first, std::move(reply.second), "application/json", true);
  }

  // A response cut short keeps its declared length and drops the
  // connection part-way, so the client sees a broken-off body.
  bool serveService(const httplib::Request& request, httplib::Response& response, const std::string& host) {
    auto served = service.answer(
        request.method, host, request.path, request.get_param_value("v"),
        [&](std::string_view name) { return request.get_header_value(std::string(name).c_str()); },
        request.body);
    if (!served) return false;
    for (const auto& [name, value] : served->headers) response.set_header(name, value);
    response.status = served->status;
    record(request, host, served->status, served->accepted);
    if (!served->cutShortAt) {
      response.set_content(std::move(served->body), served->contentType);
      return true;
    }
    // The provider runs after this method has returned, so it shares ownership of the body instead
    // of referring to a local.
    auto body = std::make_shared<std::string>(std::move(served->body));
    // With a body of 200000 bytes and a cut at 1000, the header declares 200000 and the first call
    // sends 1000. The next call starts at offset 1000 and returns false, which ends the
    // connection. A cut beyond the body is limited to its size.
    const std::size_t keep = std::min(*served->cutShortAt, body->size());
    response.set_content_provider(body->size(), served->contentType,
                                  [body, keep](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    if (offset >= keep) return false;
                                    sink.write(body->data() + offset, keep - offset);
                                    return true;
                                  });
    return true;
  }

  // Aborts the handshake for hosts scripted to refuse; the name the client
  // asks for is all a TLS server knows of the host at that point.
  static int onServerName(SSL* ssl, int* alert, void* self) {
    const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    // A client that sends no server name is let through, since there is no host to look up.
    if (name != nullptr && static_cast<State*>(self)->refusesHost(toLowerAscii(name))) {
      *alert = SSL_AD_HANDSHAKE_FAILURE;
      return SSL_TLSEXT_ERR_ALERT_FATAL;
    }
    return SSL_TLSEXT_ERR_OK;
  }

  // Clients keep connections alive in their pools; stopping shuts them
  // down instead of waiting out the keep-alive time of each.
  static int trackingIndex() {
    // One slot for the whole process, reserved on first use. Its free callback is how a closed
    // connection leaves the set.
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, onConnectionFreed);
    return index;
  }
  static void onConnectionFreed(void* connection, void* self, CRYPTO_EX_DATA*, int, long, void*) {
    // OpenSSL runs this for other SSL objects in the process too; those without a State in the
    // slot are not tracked.
    if (self == nullptr) return;
    auto& state = *static_cast<State*>(self);
    std::lock_guard lock(state.mutex);
    state.liveConnections.erase(static_cast<SSL*>(connection));
  }
  static void onHandshakeEvent(const SSL* connection, int where, int) {
    // The callback fires for many events; only the start of a handshake registers the connection.
    // A repeated start changes nothing, because the set holds each pointer once.
    if ((where & SSL_CB_HANDSHAKE_START) == 0) return;
    auto* ssl = const_cast<SSL*>(connection);
    auto& state = *static_cast<State*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    // The slot is filled before the insert, so a tracked connection can be removed when it is
    // freed.
    SSL_set_ex_data(ssl, trackingIndex(), &state);
    std::lock_guard lock(state.mutex);
    state.liveConnections.insert(ssl);
  }
  // Closes the connection a request came in on; the server's answer then
  // goes nowhere.
  void dropConnectionOf(const httplib::Request& request) {
    // Freeing a tracked connection needs this mutex to take it out of the set, so entries stay in
    // place while the loop uses them.
    std::lock_guard lock(mutex);
    for (SSL* connection : liveConnections) {
      sockaddr_storage peer{};
      socklen_t length = sizeof(peer);
      const int fd = SSL_get_fd(connection);
      if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
      const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
      // Finds the connection by the peer's port, the part of the client's address that differs
      // between connections from one machine.
      if (peer.ss_family == AF_INET && ntohs(in->sin_port) == request.remote_port) {
        ::shutdown(fd, SHUT_RDWR);
      }
    }
  }
  void shutDownLiveConnections() {
    std::lock_guard lock(mutex);
    // The socket is shut down but not closed: the worker still owns the descriptor, and its
    // blocked read now ends, so it can clean up itself.
    for (SSL* connection : liveConnections) ::shutdown(SSL_get_fd(connection), SHUT_RDWR);
  }

  bool setUpTls(SSL_CTX& context) {
    // Returning false leaves the server invalid, which start() reports as a certificate or key
    // that cannot be loaded.
    if (SSL_CTX_use_certificate_chain_file(&context, options.certChainPath.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(&context, options.keyPath.c_str(), SSL_FILETYPE_PEM) != 1) {
      return false;
    }
    for (const std::string& pem : options.extraChainPems) {
      BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
      // Reads until no certificate is left, so one string may hold several.
      while (X509* cert = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr) {
        // The context takes ownership of the certificate, so it is not freed here.
        SSL_CTX_add0_chain_cert(&context, cert);
      }
      BIO_free(bio);
    }
    // Caps the server at TLS 1.2, so a client that insists on 1.3 cannot agree on a version.
    if (options.tls12Only) SSL_CTX_set_max_proto_version(&context, TLS1_2_VERSION);
    SSL_CTX_set_tlsext_servername_callback(&context, onServerName);
    SSL_CTX_set_tlsext_servername_arg(&context, this);
    // The info callback receives no argument of its own, so it finds the State through the
    // context's app data.
    SSL_CTX_set_app_data(&context, this);
    SSL_CTX_set_info_callback(&context, onHandshakeEvent);
    return true;
  }
};

EngineServer::EngineServer(ServerOptions options) : state_(std::make_unique<State>(std::move(options))) {}

EngineServer::~EngineServer() { stop(); }

// Routes and limits are set before the port is bound, and the port is bound before the thread
// starts, so a bind failure is returned to the caller and no thread is left behind.
Result<int> EngineServer::start(const std::string& address, int port) {
  State& state = *state_;
  state.server =
      std::make_unique<httplib::SSLServer>([&state](SSL_CTX& context) { return state.setUpTls(context); });
  if (!state.server->is_valid()) return fail("devengine: cannot load the server certificate or key");
  state.server->set_tcp_nodelay(true);
  state.server->set_keep_alive_timeout(kKeepAliveSeconds);
  state.server->set_keep_alive_max_count(kKeepAliveMaxRequests);
  state.server->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  // One pattern catches all POST paths; handle() does the real routing, so that unknown paths are
  // recorded too.
  state.server->Post(".*", [&state](const httplib::Request& request, httplib::Response& response) {
    state.handle(request, response);
  });
  // HEAD requests take the GET routes.
  state.server->Get(".*", [&state](const httplib::Request& request, httplib::Response& response) {
    state.handle(request, response);
  });
  // For port 0 the chosen port is stored and must be positive. Otherwise the requested port is
  // stored first and the bind's own result decides.
  const bool bound = port == 0 ? (state.port = state.server->bind_to_any_port(address)) > 0
                               : (state.port = port, state.server->bind_to_port(address, port));
  if (!bound) return fail("devengine: cannot listen on " + address + ":" + std::to_string(port));
  // The thread uses the State by reference, so it must be joined before the State goes; the
  // destructor's stop() sees to that.
  state.listener = std::thread([&state] { state.server->listen_after_bind(); });
  // A stop before the accept loop runs would go unnoticed by it.
  for (int wait = 0; wait < kStartWaitSteps && !state.server->is_running(); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return state.port;
}

// The flag and the notification wake handlers that are waiting in a delay. Stopping the server
// ends the accept loop, and shutting down open connections frees workers waiting for another
// request. Only then is the listener joined, since it waits for those workers. A second call, such
// as the destructor's, finds nothing left to join.
void EngineServer::stop() {
  State& state = *state_;
  {
    std::lock_guard lock(state.mutex);
    state.stopping = true;
  }
  state.stopped.notify_all();
  // There is no server object if start() was never called.
  if (state.server) state.server->stop();
  state.shutDownLiveConnections();
  if (state.listener.joinable()) state.listener.join();
}

int EngineServer::port() const { return state_->port; }

void EngineServer::setReply(const std::string& enginePath, int status, std::string body) {
  std::lock_guard lock(state_->mutex);
  // The key is the bare path that enginePathFor returns: a reply set for "/signal" also serves
  // "/engine/v1/signal" on the API host, while one stored under the long form is not looked up.
  state_->replies[enginePath] = {status, std::move(body)};
}

void EngineServer::failOn(const std::string& host, const std::string& path, Failure failure) {
  std::lock_guard lock(state_->mutex);
  // The host is lower-cased to match the normalised Host header and server name. The path is
  // compared exactly as requested, with any "/engine/v1" prefix. A second failure for the same
  // pair replaces the first.
  state_->failures[{toLowerAscii(host), path}] = std::move(failure);
}

void EngineServer::clearFailures() {
  std::lock_guard lock(state_->mutex);
  state_->failures.clear();
}

std::vector<RecordedRequest> EngineServer::requests() const {
  std::lock_guard lock(state_->mutex);
  // Returns a copy, so the caller can read it while further requests are being recorded.
  return state_->recorded;
}

// This is the object the handlers use, so a release set through it applies to later requests. The
// reference is valid only as long as the server exists.
ServiceRoutes& EngineServer::service() { return state_->service; }

void EngineServer::clearRequests() {
  std::lock_guard lock(state_->mutex);
  state_->recorded.clear();
}

}  // namespace veze::devengine
