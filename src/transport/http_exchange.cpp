#include "transport/http_exchange.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "base/crypto.h"
#include "base/strings.h"
#include "config/deployment.h"
#include "platform/env.h"
#include "transport/failure_text.h"
#include "transport/tls_verify.h"
#include "transport/url.h"

namespace veze::transport {
namespace {

constexpr long kKeepAliveSeconds = 30;
constexpr long kMaxIdleConnections = 4;
constexpr long kIdleCloseSeconds = 90;
// libcurl's timer may fire a little before the caller's deadline.
constexpr std::chrono::milliseconds kDeadlineSlack{50};

struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// libcurl's state for the whole process: TLS sessions and DNS answers shared
// by every handle, so a new connection to a host resumes the session of an
// earlier one, and the handles idle between exchanges, each with the
// connections its requests left open. The handle given back last is taken
// first, so a process that calls one host again (a hook's requests, the
// usage reports of a long-running proxy) skips the connect and the TLS
// handshake, whichever thread calls. Built on first use: processes that
// never call out never pay for libcurl. Never destroyed, and no handle is
// left to a thread-exit destructor: threads may still call out while the
// process exits, and under winpthreads a handle cleaned up by a thread_local
// destructor crashed every process at exit.
class CurlState {
 public:
  static CurlState& instance() {
    static CurlState* const state = new CurlState;
    return *state;
  }

  CURLSH* share() const { return share_; }

  CURL* take() {
    {
      const std::lock_guard lock(idleLock_);
      if (!idle_.empty()) {
        CURL* const handle = idle_.back();
        idle_.pop_back();
        return handle;
      }
    }
    return curl_easy_init();
  }

  // The handle's settings are reset first, so no idle handle points into an
  // exchange's buffers.
  void giveBack(CURL* handle) {
    curl_easy_reset(handle);
    {
      const std::lock_guard lock(idleLock_);
      if (idle_.size() < kMaxIdleHandles) {
        idle_.push_back(handle);
        return;
      }
    }
    curl_easy_cleanup(handle);
  }

  void closeIdle() {
    std::vector<CURL*> idle;
    {
      const std::lock_guard lock(idleLock_);
      idle.swap(idle_);
    }
    for (CURL* handle : idle) curl_easy_cleanup(handle);
  }

 private:
  // Enough for every thread of a busy proxy reporting at once.
  static constexpr size_t kMaxIdleHandles = 64;

  CurlState() {
    crypto::initOpenSsl();  // before libcurl sets OpenSSL up its own way
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    for (auto data : {CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS}) {
      curl_share_setopt(share_, CURLSHOPT_SHARE, data);
    }
  }
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<CurlState*>(self)->shareLocks_.at(data).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<CurlState*>(self)->shareLocks_.at(data).unlock();
  }

  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks_;
  std::mutex idleLock_;
  std::vector<CURL*> idle_;
};

// The handle of one exchange. A request on a connection of its own gets a
// handle of its own too: given back to the idle ones, its empty connection
// cache would displace one that holds a live connection.
class HandleLease {
 public:
  explicit HandleLease(bool ownConnection)
      : pooled_(!ownConnection), handle_(pooled_ ? CurlState::instance().take() : curl_easy_init()) {}
  ~HandleLease() {
    if (handle_ == nullptr) return;
    if (pooled_) {
      CurlState::instance().giveBack(handle_);
    } else {
      curl_easy_cleanup(handle_);
    }
  }
  HandleLease(const HandleLease&) = delete;
  HandleLease& operator=(const HandleLease&) = delete;
  CURL* get() const { return handle_; }

 private:
  bool pooled_;
  CURL* handle_;
};

void append(HeaderList& list, const std::string& line) {
  list.reset(curl_slist_append(list.release(), line.c_str()));
}

size_t collectBody(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

size_t collectHeader(char* data, size_t size, size_t count, void* out) {
  auto& headers = *static_cast<std::map<std::string, std::string>*>(out);
  const std::string_view line(data, size * count);
  if (startsWith(line, "HTTP/")) {
    headers.clear();  // a new response (interim or final) begins
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    headers[toLowerAscii(trimSpace(line.substr(0, colon)))] = std::string(trimSpace(line.substr(colon + 1)));
  }
  return size * count;
}

CURLcode setUpTls(CURL*, void* sslContext, void*) {
  configureTlsContext(static_cast<ssl_ctx_st*>(sslContext), !config::kDevEndpoints);
  return CURLE_OK;
}

// Development builds may send the three service hosts to a local engine;
// TLS still checks the service host name and the pins.
HeaderList devConnectTo() {
  HeaderList list;
  if constexpr (config::kDevEndpoints) {
    const std::string target = platform::envOr("VEZE_DEV_CONNECT_TO");
    if (target.empty()) return list;
    for (std::string_view host : {config::kEngineHost, config::kApexHost, config::kApiHost}) {
      append(list, std::string(host) + ":443:" + target);
    }
  }
  return list;
}

HeaderList requestHeaders(const HttpRequest& request) {
  HeaderList list;
  const auto has = [&](std::string_view name) {
    return std::ranges::any_of(request.headers,
                               [&](const auto& h) { return equalsIgnoreCaseAscii(h.first, name); });
  };
  // Only what the caller asked for: no "Accept", no "Expect", no form type.
  for (const char* name : {"Accept", "Expect", "Content-Type", "User-Agent"}) {
    if (!has(name)) append(list, std::string(name) + ":");
  }
  for (const auto& [name, value] : request.headers) {
    append(list, value.empty() ? name + ";" : name + ": " + value);
  }
  return list;
}

size_t readBody(char* buffer, size_t size, size_t count, void* state) {
  auto& rest = *static_cast<std::string_view*>(state);
  const size_t n = std::min(size * count, rest.size());
  std::copy_n(rest.data(), n, buffer);
  rest.remove_prefix(n);
  return n;
}

// libcurl rewinds the body to repeat a request on a fresh connection when a
// reused one died before answering; refusing makes that a transport failure.
int refuseRewind(void*, curl_off_t, int) { return CURL_SEEKFUNC_FAIL; }

// `unsent` is what is left of a once-only body; it must outlive the transfer.
void setMethodAndBody(CURL* easy, const HttpRequest& request, std::string_view& unsent) {
  if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (request.body || request.method == "POST") {
    const std::string_view body = request.body ? std::string_view(*request.body) : std::string_view("");
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    if (request.sendBodyOnce) {
      unsent = body;
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_READFUNCTION, readBody);
      curl_easy_setopt(easy, CURLOPT_READDATA, &unsent);
      curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, refuseRewind);
    } else {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
    }
  }
  if (request.method != "GET" && request.method != "HEAD" && request.method != "POST") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "GET" && request.body) {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "GET");
  }
}

// A request on a connection of its own neither takes a kept one nor keeps its own.
void applyCommonSettings(CURL* easy, bool ownConnection, long timeoutMs, long connectMs) {
  curl_easy_setopt(easy, CURLOPT_SHARE, CurlState::instance().share());
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, ownConnection ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, ownConnection ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_3));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, setUpTls);
  // libcurl loads no roots itself: the TLS set-up hands every connection
  // the process's one store (development builds: the development roots only).
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, std::min(connectMs, timeoutMs));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
  curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, kMaxIdleConnections);
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, kIdleCloseSeconds);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip");
}

std::string dialAddress(CURL* easy, const Url& url) {
  char* ip = nullptr;
  long port = 0;
  curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip);
  curl_easy_getinfo(easy, CURLINFO_PRIMARY_PORT, &port);
  if (ip != nullptr && *ip != '\0' && port != 0) {
    const std::string address(ip);
    return (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" +
           std::to_string(port);
  }
  if constexpr (config::kDevEndpoints) {
    if (auto target = platform::getEnv("VEZE_DEV_CONNECT_TO"); target && !target->empty()) return *target;
  }
  const auto colon = url.host.rfind(':');
  const bool hasPort = colon != std::string::npos && url.host.find(']', colon) == std::string::npos;
  return hasPort ? url.host : url.host + ":443";
}

TransportFacts factsAbout(CURL* easy, CURLcode code, const char* errorBuffer, const HttpReply& reply,
                          const HttpRequest& request, const Url& url) {
  curl_off_t connectMicros = 0;
  long osErrno = 0;
  curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectMicros);
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
  return TransportFacts{
      .curlCode = code,
      .curlText = *errorBuffer != '\0' ? errorBuffer : curl_easy_strerror(code),
      .status = reply.status,
      .tcpConnected = connectMicros > 0,
      .deadlinePassed = std::chrono::steady_clock::now() + kDeadlineSlack >= request.deadline,
      .hostname = url.hostname,
      .dialAddress = dialAddress(easy, url),
      .osErrno = static_cast<int>(osErrno),
      .tlsReason = {},
  };
}

// Header values with line breaks or other control bytes would split the
// request; they are refused as a Go client refuses them.
std::optional<std::string> invalidHeader(const HeaderFields& headers) {
  for (const auto& [name, value] : headers) {
    const bool bad = std::ranges::any_of(value, [](char c) {
      const auto u = static_cast<unsigned char>(c);
      return (u < 0x20 && c != '\t') || u == 0x7f;
    });
    if (bad) return "net/http: invalid header field value for " + quoteGo(name);
  }
  return std::nullopt;
}

}  // namespace

void closeIdleConnections() { CurlState::instance().closeIdle(); }

HttpReply exchange(const HttpRequest& request) {
  HttpReply reply;
  auto url = parseUrl(request.url);
  if (!url) {
    reply.failure = url.error().message();
    return reply;
  }
  if (url->scheme != "https") {
    reply.failure = "unsupported protocol scheme " + quoteGo(url->scheme);
    return reply;
  }
  if (auto bad = invalidHeader(request.headers)) {
    reply.failure = *bad;
    return reply;
  }
  const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
      request.deadline - std::chrono::steady_clock::now());
  const long timeoutMs = std::max<long>(1, static_cast<long>(remaining.count()));
  const long connectMs = std::max<long>(1, static_cast<long>(request.connectLimit.count()));

  CurlState::instance();  // sets libcurl up before the first handle
  const HandleLease lease(request.ownConnection);
  CURL* const handle = lease.get();
  if (handle == nullptr) {
    reply.failure = "libcurl: cannot create a request";
    return reply;
  }
  char errorBuffer[CURL_ERROR_SIZE] = {};
  applyCommonSettings(handle, request.ownConnection, timeoutMs, connectMs);
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collectBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, collectHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &reply.headers);
  const HeaderList headers = requestHeaders(request);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  const HeaderList connectTo = devConnectTo();
  if (connectTo) curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connectTo.get());
  std::string_view unsent;
  setMethodAndBody(handle, request, unsent);

  TlsFailureRecorder tlsFailures;
  const CURLcode code = curl_easy_perform(handle);
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.status);
  if (code == CURLE_OK) {
    char* location = nullptr;
    curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
    if (location != nullptr) reply.redirectUrl = location;
    return reply;
  }
  TransportFacts facts = factsAbout(handle, code, errorBuffer, reply, request, *url);
  facts.tlsReason = tlsFailures.reason();
  reply.failure = describeFailure(facts);
  curl_off_t readyMicros = 0;  // stays 0 until the connection was up and the request about to go
  curl_easy_getinfo(handle, CURLINFO_PRETRANSFER_TIME_T, &readyMicros);
  reply.connectTimedOut = code == CURLE_OPERATION_TIMEDOUT && readyMicros == 0;
  if (reply.status == 0) reply.body.clear();
  return reply;
}

}  // namespace veze::transport
