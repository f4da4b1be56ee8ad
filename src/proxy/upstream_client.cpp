/*
 * Carries out one HTTP call to a provider on the caller's own thread, using libcurl's multi
 * interface so that every wait can be broken off. The constructor takes a pair of handles from a
 * shared pool and sets up the request; head() drives the transfer until the final headers are in,
 * and read() hands out the body as it arrives. libcurl's callbacks run inside perform() and leave
 * their data in the call's State. The destructor gives the handles back after a complete transfer
 * and closes them otherwise. The pool is what calls share, under its mutex.
 */
#include "proxy/upstream_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "base/strings.h"
#include "transport/failure_text.h"
#include "transport/url.h"

namespace veze::proxy {
namespace {

using Clock = std::chrono::steady_clock;

// As many as calls that run at once in a busy proxy: a call that finds no
// idle handle pays a new connection, and one handed back to a full pool
// closes its own.
constexpr std::size_t kMaxIdleHandles = 64;
// Also given to libcurl as the greatest age of a connection to reuse, which is in seconds, so this
// unit has to stay.
constexpr std::chrono::seconds kIdleClose{30};
// An unused connection is closed at the first look after it expires, so it can stay open for about
// 30 + 5 seconds.
constexpr std::chrono::seconds kSweepInterval{5};
// A long, because curl_easy_setopt takes its value through varargs and reads a long for this
// option.
constexpr long kMaxIdleConnectionsPerHandle = 1;
// How often a wait looks whether the tool is still there.
constexpr int kPollMillis = 10;

// Plain pointers without ownership: copies refer to the same handles, so just one holder may
// destroy them or give them to the pool.
struct Handles {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  Clock::time_point idleSince{};
};

// Accepts empty handles and empties what it destroys. An easy handle must have left its multi
// handle before; cleaning up the multi handle closes the connections it kept.
void destroy(Handles& handles) {
  if (handles.easy != nullptr) curl_easy_cleanup(handles.easy);
  if (handles.multi != nullptr) curl_multi_cleanup(handles.multi);
  handles = {};
}

// Idle multi handles, each with the connection its last call left open,
// so a tool's next call skips the connect and the TLS handshake.
class HandlePool {
 public:
  // Never destroyed: calls the process does not wait for at exit may
  // still hand their handles back.
  static HandlePool& instance() {
    static HandlePool* pool = new HandlePool;
    return *pool;
  }

  // Expired handles are picked out under the lock but destroyed after it, so closing connections
  // does not hold up other calls.
  Handles take() {
    std::vector<Handles> expired;
    Handles handles;
    {
      std::lock_guard lock(mutex_);
      expired = takeExpired();
      if (!idle_.empty()) {
        // The most recently returned pair goes first, as it is the furthest from expiring.
        handles = idle_.back();
        idle_.pop_back();
      }
    }
    for (auto& old : expired) destroy(old);
    if (handles.multi == nullptr) {
      handles.multi = curl_multi_init();
      handles.easy = curl_easy_init();
    } else {
      // Clears the last call's options, among them pointers into its State, which is gone by now.
      // The open connection belongs to the multi handle and stays.
      curl_easy_reset(handles.easy);
    }
    return handles;
  }

  void give(Handles handles) {
    handles.idleSince = Clock::now();
    std::vector<Handles> expired;
    {
      std::lock_guard lock(mutex_);
      expired = takeExpired();
      if (idle_.size() < kMaxIdleHandles) {
        idle_.push_back(handles);
        // Marks the pair as now owned by the pool, so the destroy() at the end does nothing; with
        // a full pool it closes the pair instead.
        handles = {};
      }
      // The flag is read and set under the mutex, so at most one sweeping thread runs.
      if (!idle_.empty() && !sweeping_) {
        sweeping_ = true;
        std::thread([this] { sweep(); }).detach();
      }
    }
    for (auto& old : expired) destroy(old);
    destroy(handles);
  }

 private:
  // Runs once, when instance() is first used, and so before the pool creates any handle.
  HandlePool() { curl_global_init(CURL_GLOBAL_DEFAULT); }

  // The caller must hold the mutex. Ownership of the removed handles passes to the caller, who has
  // to destroy them.
  std::vector<Handles> takeExpired() {
    std::vector<Handles> expired;
    const auto limit = Clock::now() - kIdleClose;
    std::erase_if(idle_, [&](const Handles& h) {
      if (h.idleSince >= limit) return false;
      expired.push_back(h);
      return true;
    });
    return expired;
  }

  // Closes idle connections once they expire, and ends when none is left,
  // so an idle proxy holds neither connections nor this thread.
  void sweep() {
    std::unique_lock lock(mutex_);
    while (!idle_.empty()) {
      // The wait releases the mutex, so calls can take and give handles meanwhile; waking early
      // merely brings the next look forward.
      sweepWake_.wait_for(lock, kSweepInterval);
      std::vector<Handles> expired = takeExpired();
      lock.unlock();
      for (auto& old : expired) destroy(old);
      lock.lock();
    }
    // Cleared under the same lock that saw the pool empty, so a give() right after it starts a new
    // sweep and no handle is left without one.
    sweeping_ = false;
  }

  std::mutex mutex_;
  std::condition_variable sweepWake_;
  std::vector<Handles> idle_;
  bool sweeping_ = false;
};

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

// Lives on the heap at a fixed address, because libcurl holds pointers to it, its error buffer and
// its body for as long as the transfer is set up.
struct UpstreamCall::State {
  Handles handles;
  std::unique_ptr<curl_slist, SlistDeleter> headerList;
  std::string method;
  std::string url;
  std::string body;
  Clock::time_point deadline;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  UpstreamHead head;
  bool headDone = false;
  std::string received;
  bool finished = false;
  CURLcode result = CURLE_OK;
  bool added = false;

  // libcurl calls this once per header line and aborts the transfer unless the full length is
  // returned, so even skipped lines report it.
  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    auto& state = *static_cast<State*>(self);
    const std::string_view line(data, size * count);
    if (state.headDone) return size * count;  // trailers
    if (startsWith(line, "HTTP/")) {
      state.head.headers.clear();  // an interim answer came first
      // In "HTTP/1.1 200 OK" the first space is at 8 and the three characters from 9 give 200;
      // "HTTP/2 200" works the same way from its own first space.
      const auto space = line.find(' ');
      state.head.status =
          space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
    } else if (trimSpace(line).empty()) {
      // A blank line ends a header block, but after a 1xx status the head stays open and the next
      // status line starts it afresh.
      state.headDone = state.head.status >= 200;
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      // Splits at the first colon, so colons in the value survive. Repeated names stay separate
      // entries in the order received.
      state.head.headers.emplace_back(std::string(trimSpace(line.substr(0, colon))),
                                      std::string(trimSpace(line.substr(colon + 1))));
    }
    return size * count;
  }

  static size_t onBody(char* data, size_t size, size_t count, void* self) {
    auto& state = *static_cast<State*>(self);
    state.headDone = true;
    state.received.append(data, size * count);
    return size * count;
  }

  // Moves the transfer on as far as it goes without waiting.
  void perform() {
    int running = 0;
    curl_multi_perform(handles.multi, &running);
    int queued = 0;
    // The outcome of a transfer comes only through this message queue; the running count does not
    // tell success from failure.
    while (CURLMsg* message = curl_multi_info_read(handles.multi, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        finished = true;
        result = message->data.result;
      }
    }
  }

  // Waits for the provider, but never longer than one look at the tool.
  void poll() { curl_multi_poll(handles.multi, nullptr, 0, kPollMillis, nullptr); }

  std::string failure() {
    char* ip = nullptr;
    long port = 0;
    curl_easy_getinfo(handles.easy, CURLINFO_PRIMARY_IP, &ip);
    curl_easy_getinfo(handles.easy, CURLINFO_PRIMARY_PORT, &port);
    curl_off_t connectMicros = 0;
    long osErrno = 0;
    char* effective = nullptr;
    curl_easy_getinfo(handles.easy, CURLINFO_CONNECT_TIME_T, &connectMicros);
    curl_easy_getinfo(handles.easy, CURLINFO_OS_ERRNO, &osErrno);
    curl_easy_getinfo(handles.easy, CURLINFO_EFFECTIVE_URL, &effective);
    std::string dial;
    if (ip != nullptr && *ip != '\0') {
      const std::string address(ip);
      // An IPv6 address gets brackets so its colons stay apart from the port's: "::1" and 443
      // become "[::1]:443". Without an address the text stays empty.
      dial = (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" +
             std::to_string(port);
    }
    // The error buffer is preferred for its detail, but libcurl may leave it empty, hence the
    // general text for the code as a fallback.
    const transport::TransportFacts facts{
        .curlCode = result,
        .curlText = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(result),
        .status = head.status,
        .tcpConnected = connectMicros > 0,
        .deadlinePassed = Clock::now() >= deadline,
        .hostname = hostname(),
        .dialAddress = dial,
        .osErrno = static_cast<int>(osErrno),
        .tlsReason = {},
    };
    return transport::urlError(method, url, transport::describeFailure(facts));
  }

  std::string hostname() const {
    auto parsed = transport::parseUrl(url);
    return parsed ? parsed->hostname : std::string();
  }

  Error cancelledError() const { return Error(transport::urlError(method, url, "context canceled")); }
};

UpstreamCall::UpstreamCall(const UpstreamRequest& request, Clock::duration timeout)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.handles = HandlePool::instance().take();
  s.method = request.method;
  s.url = request.url;
  s.body = request.body;
  s.deadline = Clock::now() + timeout;
  CURL* easy = s.handles.easy;

  const auto has = [&](std::string_view name) { return request.header.contains(std::string(name)); };
  curl_slist* list = nullptr;
  // Only what the tool sent: libcurl's own defaults stay out.
  for (const char* name : {"Accept", "Expect", "Content-Type"}) {
    // A name followed by a bare colon tells libcurl to drop its own header of that name.
    if (!has(name)) list = curl_slist_append(list, (std::string(name) + ":").c_str());
  }
  for (const auto& [name, values] : request.header) {
    for (const auto& value : values) {
      // An empty value needs the form "Name;" to be sent as an empty header, since "Name:" would
      // remove it. Each value of a repeated name gets its own line.
      list = curl_slist_append(list, (value.empty() ? name + ";" : name + ": " + value).c_str());
    }
  }
  s.headerList.reset(list);

  const long timeoutMs = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
  curl_easy_setopt(easy, CURLOPT_URL, s.url.c_str());
  // Keeps libcurl from using signals for timeouts, which does not go with calls on several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // The star matches every host, so proxy settings from the environment are not used either.
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Covers the whole transfer, so a long stream has to end within it too.
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, kMaxIdleConnectionsPerHandle);
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(kIdleClose.count()));
  curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
  // A redirect is handed to the caller as an ordinary answer.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, s.errorBuffer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, State::onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &s);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, State::onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &s);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, s.headerList.get());
  // The explicit size lets a body contain zero bytes; without it libcurl would measure up to the
  // first one.
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s.body.size()));
  // libcurl keeps this pointer without copying, so it must point at the State's copy. Setting it
  // also makes the request a POST, and for other methods the next line changes just the verb.
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, s.body.data());
  if (s.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, s.method.c_str());
  curl_multi_add_handle(s.handles.multi, easy);
  s.added = true;
}

UpstreamCall::~UpstreamCall() {
  State& s = *state_;
  // Has to come before the handles go to another call or are destroyed, and before the State that
  // libcurl points to is freed.
  if (s.added) curl_multi_remove_handle(s.handles.multi, s.handles.easy);
  // A call cut short leaves its connection in an unknown state: close it.
  if (s.finished && s.result == CURLE_OK) {
    HandlePool::instance().give(s.handles);
  } else {
    destroy(s.handles);
  }
}

// Moves the transfer on before the first wait, so an answer already there costs no delay. An empty
// `cancelled` means the call cannot be cancelled; otherwise it is asked before each short wait. A
// transfer that breaks after the headers still succeeds here, and read() reports the break.
Result<UpstreamHead> UpstreamCall::head(const Cancelled& cancelled) {
  State& s = *state_;
  for (s.perform(); !s.headDone && !s.finished; s.perform()) {
    if (cancelled && cancelled()) return fail(s.cancelledError());
    s.poll();
  }
  if (!s.headDone || s.head.status < 200) return fail(s.failure());
  return s.head;
}

// Appends to `out` without clearing it and returns true; false means the body ended properly.
Result<bool> UpstreamCall::read(std::string& out, const Cancelled& cancelled) {
  State& s = *state_;
  if (s.received.empty() && !s.finished) s.perform();
  while (s.received.empty() && !s.finished) {
    if (cancelled && cancelled()) return fail(s.cancelledError());
    s.poll();
    s.perform();
  }
  // Bytes that came in before a failure are handed out first; the next call, finding nothing more,
  // reports the error.
  if (!s.received.empty()) {
    out.append(s.received);
    s.received.clear();
    return true;
  }
  if (s.result != CURLE_OK) return fail(s.failure());
  return false;
}

}  // namespace veze::proxy
