// A provider stand-in on 127.0.0.1 with scripted answers, and a proxy in
// front of it that reports to the fake engine.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/encoding.h"
#include "eventually.h"
#include "fake_engine.h"
#include "proxy/counter.h"
#include "proxy/proxy.h"
#include "temp_env.h"

namespace veze::proxy::test {

using namespace std::chrono_literals;

// What the stand-in answers. A streamed answer writes `lines` one write
// each (so the proxy sees them arrive one by one); with `holdOpen` it then
// keeps writing comment lines until its connection is gone.
struct MockAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", "application/json"}};
  std::string body;
  std::vector<std::string> lines;
  bool holdOpen = false;
  std::chrono::milliseconds delay{0};  // before the head is sent
  bool stall = false;                  // nothing sent until release()
};

inline MockAnswer wholeAnswer(int status, std::string body,
                              std::vector<std::pair<std::string, std::string>> headers = {
                                  {"Content-Type", "application/json"}}) {
  MockAnswer answer;
  answer.status = status;
  answer.body = std::move(body);
  answer.headers = std::move(headers);
  return answer;
}

inline MockAnswer streamAnswer(std::vector<std::string> lines, std::string contentType = "text/event-stream",
                               bool holdOpen = false) {
  MockAnswer answer;
  answer.headers = {{"Content-Type", std::move(contentType)}};
  answer.lines = std::move(lines);
  answer.holdOpen = holdOpen;
  return answer;
}

struct SeenRequest {
  std::string method;
  std::string target;
  httplib::Headers headers;
  std::string body;
};

class MockProvider {
 public:
  MockProvider() {
    server_.set_tcp_nodelay(true);
    // One call per connection: the proxy's pooled connection must not hold
    // the stand-in's shutdown for a keep-alive period.
    server_.set_keep_alive_max_count(1);
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
      MockAnswer answer;
      {
        std::lock_guard lock(mutex_);
        seen_.push_back({request.method, request.target, request.headers, request.body});
        answer = answer_;
      }
      std::this_thread::sleep_for(answer.delay);
      if (answer.stall) {
        std::unique_lock lock(mutex_);
        // Bounded: a test that forgets to release fails instead of hanging.
        released_.wait_for(lock, 10s, [this] { return releasedNow_; });
      }
      response.status = answer.status;
      for (const auto& [name, value] : answer.headers) {
        if (name != "Content-Type") response.set_header(name, value);
      }
      const std::string type = contentType(answer);
      if (answer.lines.empty()) return response.set_content(answer.body, type);
      response.set_chunked_content_provider(type, [this, answer](std::size_t, httplib::DataSink& sink) {
        for (const auto& line : answer.lines) {
          if (!sink.write(line.data(), line.size())) return false;
          std::this_thread::sleep_for(2ms);
        }
        // Bounded: a proxy that never lets go fails the test instead of hanging it.
        for (int i = 0; answer.holdOpen && i < 500; ++i) {
          std::this_thread::sleep_for(20ms);
          if (!sink.write(": ping\n", 7)) {
            ++abandoned_;
            return false;
          }
        }
        sink.done();
        return true;
      });
    };
    server_.Post(".*", handler);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~MockProvider() {
    release();
    server_.stop();
    thread_.join();
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void answer(MockAnswer answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
  }
  std::vector<SeenRequest> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // Lets stalled answers go on.
  void release() {
    {
      std::lock_guard lock(mutex_);
      releasedNow_ = true;
    }
    released_.notify_all();
  }
  // Streams whose reader went away before they ended.
  int abandoned() const { return abandoned_; }

 private:
  static std::string contentType(const MockAnswer& answer) {
    for (const auto& [name, value] : answer.headers) {
      if (name == "Content-Type") return value;
    }
    return "";
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  MockAnswer answer_;
  std::vector<SeenRequest> seen_;
  std::condition_variable released_;
  bool releasedNow_ = false;
  std::atomic<int> abandoned_{0};
};

inline transport::Signer testSigner() {
  return transport::Signer{.deviceHash = std::string(veze::test::kTestDeviceHash),
                           .sessionId = "",
                           .key = hexDecode(veze::test::kTestSessionKeyHex).value()};
}

using veze::test::eventually;

// What this process holds open, to see a call leave nothing behind.
inline std::size_t entriesIn(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}
inline std::size_t threadCount() { return entriesIn("/proc/self/task"); }
inline std::size_t openDescriptors() { return entriesIn("/dev/fd"); }

// `count` once it has held still for a moment: the servers here start
// their worker threads after they report running.
inline std::size_t settled(const std::function<std::size_t()>& count) {
  std::size_t last = count();
  for (int i = 0; i < 40; ++i) {
    std::this_thread::sleep_for(25ms);
    const std::size_t now = count();
    if (now == last) break;
    last = now;
  }
  return last;
}

// A running proxy in front of the stand-in, both providers pointed at it.
class ProxyTest : public ::testing::Test {
 protected:
  ProxyTest() {
    env_.set("VEZE_DEV_OPENAI_BASE", provider_.base());
    env_.set("VEZE_DEV_ANTHROPIC_BASE", provider_.base());
    auto made = Proxy::NewProxy("127.0.0.1:0", "", "", testSigner(), "user-1", mapper_, env_.dataDir());
    EXPECT_TRUE(made.has_value());
    proxy_ = std::move(*made);
    EXPECT_TRUE(proxy_->Start().has_value());
    client_ = std::make_unique<httplib::Client>("127.0.0.1", proxy_->port());
  }

  std::int64_t counter() const { return ReadCounterAt(env_.dataDir()); }

  // Usage reports the engine accepted, their bodies parsed.
  std::vector<nlohmann::json> reports() const {
    std::vector<nlohmann::json> bodies;
    for (const auto& request : engine_.requests()) {
      if (request.path == "/engine/v1/telemetry" && request.accepted) {
        bodies.push_back(nlohmann::json::parse(request.body));
      }
    }
    return bodies;
  }
  std::vector<nlohmann::json> awaitReports(std::size_t count) const {
    eventually([&] { return reports().size() >= count; });
    return reports();
  }

  static httplib::Headers authorized(httplib::Headers extra = {}) {
    extra.emplace("Authorization", "Bearer sk-test");
    return extra;
  }

  veze::test::TempEnv env_;
  veze::test::FakeEngine engine_;
  MockProvider provider_;
  std::shared_ptr<state::SessionMap> mapper_ = std::make_shared<state::SessionMap>(
      env_.dataDir() / "sessionmap.json", std::map<std::string, std::string>{});
  std::unique_ptr<Proxy> proxy_;
  std::unique_ptr<httplib::Client> client_;
};

}  // namespace veze::proxy::test
