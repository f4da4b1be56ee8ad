/*
 * Drives the heartbeat daemon without real waiting or real updates. Most tests go through run(),
 * which plays a script of answers, stops the daemon after the last one and collects its output,
 * the requests and the number of update calls. The final test swaps the script for the pinned
 * client and a fake engine, and steps the daemon one beat at a time. The period is 1 ms
 * throughout.
 */
#include "heartbeat/daemon.h"

#include <gtest/gtest.h>

#include <deque>
#include <sstream>

#include "base/encoding.h"
#include "config/deployment.h"
#include "fake_engine.h"

namespace veze::heartbeat {
namespace {

using namespace std::chrono_literals;

// Answers check-ins from a script and asks the daemon to stop after the
// last scripted answer.
class ScriptedSender final : public CheckinSender {
 public:
  // Copies of a stop_source share one stop state, so a request made through this copy reaches the
  // token that run() hands to the daemon.
  ScriptedSender(std::deque<Result<Response>> answers, std::stop_source stop)
      : answers_(std::move(answers)), stop_(std::move(stop)) {}
  // The interface makes Send const, hence the mutable members. The script must hold at least one
  // answer per call, because front() on an empty deque is undefined; the daemon's stopping after
  // the last answer guarantees that.
  Result<Response> Send(const Request& request) const override {
    sent.push_back(request);
    auto answer = answers_.front();
    answers_.pop_front();
    // Stop is requested before the last answer is returned, so the daemon must still process that
    // answer before it ends.
    if (answers_.empty()) stop_.request_stop();
    return answer;
  }
  const std::string& deviceHash() const override { return device_; }
  mutable std::vector<Request> sent;

 private:
  mutable std::deque<Result<Response>> answers_;
  mutable std::stop_source stop_;
  std::string device_ = "device-1";
};

Response active(std::optional<VersionPolicy> policy = std::nullopt) {
  return Response{.status = "active", .versionPolicy = std::move(policy)};
}

// Filled by reference while the daemon runs, since the callbacks in run() write into it directly.
struct DaemonRun {
  std::ostringstream out;
  int downloads = 0;
  int restores = 0;
  std::vector<Request> sent;
  // How many check-ins had been sent at each release of memory.
  std::vector<std::size_t> releasedAfter;
  int code = -1;
};

// Plays the answers in order on the calling thread and returns once the daemon has stopped.
// Without a counter the daemon gets an empty function.
void run(DaemonRun& result, std::deque<Result<Response>> answers,
         std::function<std::int64_t()> counter = {}) {
  std::stop_source stop;
  const ScriptedSender sender(std::move(answers), stop);
  Daemon daemon{
      .client = &sender,
      .agentVersion = "v3.6.5",
      .host = HostMeta{.hostname = "box", .os = "linux", .arch = "amd64", .osVersion = "6.1"},
      .proxiedCallCounter = std::move(counter),
      .out = &result.out,
      .updates = UpdateOperations{.download =
                                      [&] {
                                        ++result.downloads;
                                        return Result<std::string>("3.7.0");
                                      },
                                  .start = {},
                                  .repair = {},
                                  .restore = [&]() -> Status {
                                    ++result.restores;
                                    return {};
                                  }},
      .period = 1ms,
      .now = [] { return std::chrono::system_clock::now(); },
      .state = {},
      .releaseMemory = [&] { result.releasedAfter.push_back(sender.sent.size()); },
  };
  result.code = daemon.Run(stop.get_token());
  // The requests are copied out because the sender is destroyed when this function returns.
  result.sent = sender.sent;
}

TEST(Daemon, ChecksInAtOnceThenOnEveryTickUntilStopped) {
  DaemonRun result;
  // Three answers allow exactly three check-ins. The constant 42 must appear as the proxied call
  // count.
  run(result, {active(), active(), active()}, [] { return std::int64_t{42}; });
  EXPECT_EQ(result.code, kExitStopped);
  ASSERT_EQ(result.sent.size(), 3u);
  const Request& first = result.sent[0];
  EXPECT_EQ(first.fingerprintHash, "device-1");
  EXPECT_EQ(first.agentVersion, "v3.6.5");
  EXPECT_EQ(first.hostname, "box");
  EXPECT_EQ(first.proxiedCallCount, 42);
  EXPECT_EQ(first.nonce.size(), 32u);
  EXPECT_NE(first.nonce, result.sent[1].nonce);
  // An active answer without a policy leaves no trace in the output.
  EXPECT_EQ(result.out.str(), "");
}

TEST(Daemon, MissesAreReportedAndCountTowardsTheRollbackButUnknownStatusesDoNot) {
  DaemonRun result;
  // Three failures with a "paused" in between. The rollback comes only after the third failure:
  // had "paused" counted, it would have come after the second, and had it reset the count, not at
  // all.
  run(result, {fail("heartbeat http 500: maintenance"), Response{.status = "paused", .versionPolicy = {}},
               fail("heartbeat: empty status in response"), fail("Post \"https://api\": timeout")});
  EXPECT_EQ(result.out.str(),
            "[heartbeat] miss: heartbeat http 500: maintenance\n"
            "[heartbeat] unknown status \"paused\" — treating as miss\n"
            "[heartbeat] miss: heartbeat: empty status in response\n"
            "[heartbeat] miss: Post \"https://api\": timeout\n"
            "[heartbeat] new binary failed heartbeat repeatedly — restored previous .bak\n");
  EXPECT_EQ(result.restores, 1);
  EXPECT_EQ(result.downloads, 0);
}

TEST(Daemon, HandsMemoryBackAfterEveryCheckinWhateverItsOutcome) {
  DaemonRun result;
  run(result,
      {active(), fail("heartbeat http 500: maintenance"), Response{.status = "paused", .versionPolicy = {}}});
  // Each number is how many requests had been sent when memory was released. 1, 2, 3 means one
  // release after each check-in and before the next, for success, failure and unknown status
  // alike.
  EXPECT_EQ(result.releasedAfter, (std::vector<std::size_t>{1, 2, 3}));
}

TEST(Daemon, AnActiveCheckinHandsItsPolicyToTheUpdatePolicy) {
  DaemonRun result;
  VersionPolicy unsupported;
  // Just above the running v3.6.5, so the policy calls for an update. The paused answer carries
  // the same policy and must not cause a second download.
  unsupported.minSupported = "3.6.6";
  run(result, {active(unsupported), Response{.status = "paused", .versionPolicy = unsupported}});
  EXPECT_EQ(result.downloads, 1) << "a status other than active is never acted on";
  EXPECT_EQ(result.out.str(),
            "[heartbeat] auto-updated to 3.7.0\n"
            "[heartbeat] unknown status \"paused\" — treating as miss\n");
}

TEST(Daemon, TalksToTheServiceThroughThePinnedClient) {
  test::FakeEngine engine;
  // The replies alternate between 200 and 503, so four beats give misses on the second and fourth.
  // Two misses are too few for the rollback, whose message must not appear.
  engine.server().service().setCheckinCycle(
      {{200, R"({"status":"active"})", 0ms}, {503, R"({"error":"maintenance"})", 0ms}});
  auto client = Client::NewPinnedClient(std::string(config::kApiBaseUrl), std::string(test::kTestDeviceHash),
                                        hexDecode(test::kTestSessionKeyHex).value());
  ASSERT_TRUE(client) << client.error().message();
  // The sender takes over the client, and the daemon only points to the sender, which is declared
  // first and so outlives it.
  const PinnedSender sender(std::move(*client));
  std::ostringstream out;
  Daemon daemon{.client = &sender,
                .agentVersion = "v3.6.5",
                .host = DetectHostMeta(),
                .proxiedCallCounter = {},
                .out = &out,
                .updates = {},
                .period = 1ms,
                .now = [] { return std::chrono::system_clock::now(); },
                .state = {},
                .releaseMemory = {}};
  // nullopt means the beat gave no reason to exit; a miss must not end the daemon either.
  for (int checkin = 0; checkin < 4; ++checkin) EXPECT_EQ(daemon.beatOnce(), std::nullopt);
  EXPECT_EQ(out.str(),
            "[heartbeat] miss: heartbeat http 503: maintenance\n"
            "[heartbeat] miss: heartbeat http 503: maintenance\n");
  ASSERT_EQ(engine.requests().size(), 4u);
  for (const auto& request : engine.requests()) EXPECT_EQ(request.path, "/v1/heartbeat");
}

}  // namespace
}  // namespace veze::heartbeat
