// The engine traffic of a hook process: one time budget, base URLs that
// failed left alone, a silent engine remembered across processes, and the
// hook's own request never replayed by its own process. Each test starts
// "a process" by bounding the traffic afresh.
#include "delivery/engine_traffic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/encoding.h"
#include "blackhole.h"
#include "config/deployment.h"
#include "delivery/durable.h"
#include "delivery/engine_silence.h"
#include "fake_engine.h"
#include "file_util.h"
#include "spool/spool.h"
#include "temp_env.h"

namespace veze::delivery {
namespace {

using ::testing::IsEmpty;
using ::testing::StartsWith;

const std::string kSession = "3f1c9a2e-5b7d-4c1a-9e8f-0a1b2c3d4e5f";
const std::string kBody = R"({"type":"user-prompt","n":1})";

transport::Signer testSigner() {
  return transport::Signer{.deviceHash = std::string(test::kTestDeviceHash),
                           .sessionId = kSession,
                           .key = hexDecode(test::kTestSessionKeyHex).value()};
}

// The seconds are widened to 64 bits before the multiplication. In a 32-bit int, 3 seconds would
// already overflow as 3,000,000,000 nanoseconds, and the tests go up to 400 seconds.
Timestamp secondsAgo(int seconds) {
  return Timestamp::fromUnixNanos(Timestamp::nowUtc().utc.time_since_epoch().count() -
                                  std::int64_t{seconds} * 1'000'000'000);
}

class EngineTrafficTest : public ::testing::Test {
 protected:
  EngineTrafficTest() { test::provisionTestBundle(env_); }
  // The traffic object belongs to the whole test process, so a bound set by one test would still
  // hold in the next. Passing nullopt takes it off again.
  ~EngineTrafficTest() override { EngineTraffic::ofProcess().bound(std::nullopt); }

  // A new hook process.
  void startHook() { boundHookEngineTraffic(); }

  // Each entry gets its own body, "queued-0", "queued-1" and so on, which is how entryWithBody
  // finds it again. The ASSERT leaves only this helper, so after a failed enqueue the calling test
  // runs on with fewer entries.
  void queueDueEntries(int count) {
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(spool::Enqueue(env_.dataDir(), "signal", "POST", "/signal", kSession,
                                 "queued-" + std::to_string(i)));
    }
  }
  transport::CallResult post(const std::string& body = kBody) {
    return postEngineDurable("signal", "/signal", kSession, testSigner(), body);
  }
  std::vector<spool::Pending> pending() { return spool::List(env_.dataDir(), 0).value(); }
  // Returns the first entry whose body is equal. A body that cannot be read counts as empty, so it
  // is passed over when a test looks for a non-empty one.
  std::optional<spool::Entry> entryWithBody(const std::string& body) {
    for (const auto& item : pending()) {
      if (spool::Body(item.entry).value_or("") == body) return item.entry;
    }
    return std::nullopt;
  }
  // Looks only for the file, not at what it holds: a malformed silence file counts as recorded
  // here, while readSilence rejects it.
  bool silenceRecorded() { return std::filesystem::exists(env_.dataDir() / kSilenceFile); }

  test::TempEnv env_;
};

TEST_F(EngineTrafficTest, SilentEngineCostsOneBudgetThenPausesTheHooksAfter) {
  devengine::Blackhole blackhole;
  env_.set("VEZE_DEV_CONNECT_TO", "127.0.0.1:" + std::to_string(blackhole.start().value()));
  queueDueEntries(3);

  startHook();
  const transport::CallResult first = post();
  EXPECT_FALSE(first.error);
  EXPECT_EQ(first.status, 202);
  EXPECT_EQ(first.body, neutralQueuedResponse("signal"));
  EXPECT_EQ(blackhole.accepted(), 3);  // each base URL once, within the one budget
  ASSERT_TRUE(entryWithBody(kBody));
  const auto silence = readSilence(env_.dataDir());
  ASSERT_TRUE(silence);
  EXPECT_EQ(silence->pause, kFirstSilencePause);

  startHook();
  // The added space makes this a different body, so the second request's entry can be told from
  // the first one's, which is still in the spool.
  const transport::CallResult second = post(kBody + " ");
  EXPECT_EQ(second.status, 202);
  EXPECT_EQ(blackhole.accepted(), 3);  // the pause kept it off the network
  ASSERT_TRUE(entryWithBody(kBody + " "));
  EXPECT_EQ(entryWithBody(kBody + " ")->attempts, 0);
  // Three queued entries plus the two posts, both answered 202. Nothing was delivered, so nothing
  // may have left the spool.
  EXPECT_EQ(pending().size(), 5u);
}

TEST_F(EngineTrafficTest, RefusingEngineGetsTheOwnRequestOnEveryBaseAndNoFurtherReplays) {
  // The fake engine is built only to obtain a port number. It is destroyed at the end of the
  // block, before any request goes out, so connections to that port are refused at once instead of
  // hanging as they do with the blackhole.
  int closedPort = 0;
  {
    test::FakeEngine gone;
    closedPort = gone.port();
  }
  env_.set("VEZE_DEV_CONNECT_TO", "127.0.0.1:" + std::to_string(closedPort));
  queueDueEntries(3);

  startHook();
  const transport::CallResult result = post();
  EXPECT_EQ(result.status, 202);

  const std::string last = "https://" + std::string(config::kApiHost) + "/engine/v1/signal";
  const auto own = entryWithBody(kBody);
  ASSERT_TRUE(own);
  // One pass over the base URLs counts as a single attempt, however many of them refused. The last
  // error names the final base tried, which is the API host.
  EXPECT_EQ(own->attempts, 1);
  EXPECT_THAT(own->lastError, StartsWith("veze: all engine endpoints failed; last=" + last + " err="));
  EXPECT_EQ(entryWithBody("queued-0")->attempts, 1);  // found every base refusing
  EXPECT_EQ(entryWithBody("queued-1")->attempts, 0);
  EXPECT_EQ(entryWithBody("queued-2")->attempts, 0);
  EXPECT_FALSE(silenceRecorded());  // refusals cost nothing: the next hook tries at once
}

TEST_F(EngineTrafficTest, BudgetCutsASlowAnswerAndStartsNothingAfter) {
  test::FakeEngine engine;
  // Only the signal path on the first host is slow. The 30 second delay lies far beyond the 1.5
  // second budget set below, so the budget must be what ends the call. The bound is set directly
  // here to keep the test short.
  engine.failOn(std::string(config::kEngineHost), "/signal",
                devengine::Failure::Delay(std::chrono::seconds(30)));
  EngineTraffic::ofProcess().bound(std::chrono::milliseconds(1500));

  const transport::CallResult result = post();
  EXPECT_EQ(result.status, 202);
  const auto own = entryWithBody(kBody);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->attempts, 1);
  EXPECT_THAT(own->lastError, ::testing::HasSubstr("context deadline exceeded"));
  // Only the "enqueued" event got an answer (the signal still waits for its
  // own): no fallback was tried and no closing event sent.
  ASSERT_EQ(engine.requests().size(), 1u);
  EXPECT_EQ(engine.requests()[0].path, "/spool-runtime");
  EXPECT_FALSE(silenceRecorded());
}

TEST_F(EngineTrafficTest, RunningPauseQueuesWithoutTraffic) {
  test::FakeEngine engine;
  // Probed 1 second ago with a pause of one minute, so about 59 seconds are left and the hook must
  // stay off the network even though this engine would answer. Attempts stay at 0 because queueing
  // alone is not a try.
  ASSERT_TRUE(writeSilence(env_.dataDir(), {.probedAt = secondsAgo(1), .pause = std::chrono::minutes(1)}));
  queueDueEntries(1);

  startHook();
  EXPECT_EQ(post().status, 202);
  EXPECT_THAT(engine.requests(), IsEmpty());
  EXPECT_EQ(entryWithBody(kBody)->attempts, 0);
  EXPECT_EQ(entryWithBody("queued-0")->attempts, 0);
}

TEST_F(EngineTrafficTest, AnAnswerClearsTheSilenceAndAnUnreadableFileMeansReachable) {
  test::FakeEngine engine;
  // Probed 60 seconds ago with a pause of 5 seconds, so the pause ended 55 seconds ago. The file
  // is still there, but it no longer holds the post back, and the answer then removes it.
  ASSERT_TRUE(writeSilence(env_.dataDir(), {.probedAt = secondsAgo(60), .pause = std::chrono::seconds(5)}));
  startHook();
  EXPECT_EQ(post().status, 200);
  EXPECT_FALSE(silenceRecorded());

  // JSON cut off after the key. It must not block traffic: the post below is expected to reach the
  // engine and get its 200.
  test::writeText(env_.dataDir() / kSilenceFile, R"({"probed_at":)");
  startHook();
  EXPECT_EQ(post(kBody + " ").status, 200);
  EXPECT_THAT(pending(), IsEmpty());
}

TEST_F(EngineTrafficTest, OwnRequestIsLeftToItsPostByTheProcessReplays) {
  test::FakeEngine engine;
  startHook();
  // Puts the signal in the spool before its own post runs. The telemetry post that follows replays
  // the spool and must pass over this entry, or the engine would get the signal twice: once from
  // the replay and once from post().
  ASSERT_TRUE(queueOwnRequest("signal", "/signal", kSession, kBody));
  // Another durable post of the same process replays the spool first.
  EXPECT_EQ(postEngineDurable("telemetry", "/telemetry", kSession, testSigner(), "{}").status, 200);
  EXPECT_EQ(post().status, 200);

  int signals = 0;
  // The comparison adds 1 for a match and 0 otherwise. A total of 2 would mean the replay sent the
  // signal as well.
  for (const auto& request : engine.requests()) signals += request.path == "/signal";
  EXPECT_EQ(signals, 1);
  EXPECT_THAT(pending(), IsEmpty());
}

// Each pause is twice the one before, capped at 300 seconds: 160 doubled would be 320, so the
// result is 300, and 300 stays 300. With no earlier silence the pause is 5 seconds.
TEST(EngineSilence, PauseStartsAtFiveSecondsAndDoublesUpToFiveMinutes) {
  using std::chrono::milliseconds;
  const Timestamp now = Timestamp::nowUtc();
  const struct {
    std::optional<milliseconds> previous;
    milliseconds next;
  } cases[] = {
      {std::nullopt, milliseconds(5'000)},
      {milliseconds(5'000), milliseconds(10'000)},
      {milliseconds(160'000), milliseconds(300'000)},
      {milliseconds(300'000), milliseconds(300'000)},
  };
  for (const auto& c : cases) {
    std::optional<EngineSilence> previous;
    // A probe 400 seconds old is older than the longest pause, so every earlier pause in the table
    // has run out. The next one must double all the same: the growth depends on the recorded
    // pause, not on the time since.
    if (c.previous) previous = EngineSilence{.probedAt = secondsAgo(400), .pause = *c.previous};
    const EngineSilence next = nextSilence(previous, now);
    EXPECT_EQ(next.pause, c.next);
    EXPECT_EQ(next.probedAt.utc, now.utc);
  }
}

TEST(EngineSilence, PauseRunsFromTheProbeForItsLength) {
  const EngineSilence silence{.probedAt = secondsAgo(10), .pause = std::chrono::seconds(20)};
  EXPECT_TRUE(pauseRuns(silence, Timestamp::nowUtc()));
  // Exactly 20 seconds after the probe the pause is over, so its end is not part of it.
  EXPECT_FALSE(pauseRuns(
      silence, Timestamp::fromUnixNanos(silence.probedAt.utc.time_since_epoch().count() + 20'000'000'000)));
  // This "now" lies about a second before the probe. Without this rule, a probe time in the future
  // could hold traffic back far longer than the pause itself.
  EXPECT_FALSE(pauseRuns(silence, secondsAgo(11)));  // a clock set back ends it
}

TEST(EngineSilence, RoundTripsAndRejectsWhatItCannotTrust) {
  test::TempEnv env;
  const EngineSilence written{.probedAt = secondsAgo(3), .pause = std::chrono::seconds(10)};
  ASSERT_TRUE(writeSilence(env.dataDir(), written));
  EXPECT_EQ(test::modeOf(env.dataDir() / kSilenceFile), 0600u);
  const auto read = readSilence(env.dataDir());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->probedAt.utc, written.probedAt.utc);
  EXPECT_EQ(read->pause, written.pause);

  // In order: no content, the wrong JSON type, a missing probe time, a missing pause, a time that
  // does not parse, and a pause of zero. Each must read as no silence at all rather than as a
  // record with defaults filled in.
  for (const char* content : {"", "[]", R"({"pause_ms":5000})", R"({"probed_at":"2025-01-01T00:00:00Z"})",
                              R"({"probed_at":"yesterday","pause_ms":5000})",
                              R"({"probed_at":"2025-01-01T00:00:00Z","pause_ms":0})"}) {
    test::writeText(env.dataDir() / kSilenceFile, content);
    EXPECT_FALSE(readSilence(env.dataDir())) << content;
  }
  ASSERT_TRUE(clearSilence(env.dataDir()));
  EXPECT_TRUE(clearSilence(env.dataDir()));  // already gone
  EXPECT_FALSE(readSilence(env.dataDir()));
}

}  // namespace
}  // namespace veze::delivery
