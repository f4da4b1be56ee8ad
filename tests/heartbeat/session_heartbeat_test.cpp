/*
 * Exercises a single heartbeat, the idle check that follows it and the repeating task, against an
 * engine that records requests and can be told to fail. A typical test stores a session record,
 * sends a beat, then compares the signals the engine received with the session state read back
 * from storage. The order matters: the idle check comes after an accepted beat, and the stored
 * session turns paused once the engine has taken the pause signal. Diagnostics go to a stream, so
 * the tests also pin down which problems are printed and which are returned as errors.
 */
#include "heartbeat/session_heartbeat.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "prefs/prefs.h"
#include "sessions/session_fixture.h"

namespace veze::heartbeat {
namespace {

using namespace std::chrono_literals;
using sessions::kSession;

Timestamp ago(std::chrono::milliseconds elapsed) {
  const auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  return Timestamp{.utc = now - elapsed, .offsetSeconds = 0, .zero = false};
}

class SessionHeartbeatTest : public sessions::SessionFixture {
 protected:
  // With sinceUser left out, lastUserSignalAt keeps its default, and the idle check then measures
  // from startedAt. That is how a session without user activity is set up.
  state::SessionState session(std::chrono::milliseconds sinceStart,
                              std::optional<std::chrono::milliseconds> sinceUser) {
    state::SessionState record;
    record.sessionId = kSession;
    record.source = "claude-code";
    record.startedAt = ago(sinceStart);
    if (sinceUser) record.lastUserSignalAt = ago(*sinceUser);
    return record;
  }
  // Keeps the order of signalsSeen(), so a comparison with a whole vector checks sequence as well
  // as content.
  std::vector<std::string> signalTypes() const {
    std::vector<std::string> types;
    for (const auto& signal : signalsSeen()) types.push_back(signal.at("signal_type"));
    return types;
  }
  std::ostringstream err_;
};

TEST_F(SessionHeartbeatTest, NoActiveSessionMeansNoTraffic) {
  EXPECT_TRUE(emitSessionHeartbeat(err_));
  EXPECT_TRUE(engine_.requests().empty());
}

TEST_F(SessionHeartbeatTest, ReportsTheSessionsFiguresAndRecordsTheAcceptedBeat) {
  state::SessionState record = session(1min, std::nullopt);
  saveSession(record);
  ASSERT_TRUE(emitSessionHeartbeat(err_));

  // The first beat carried just tokens_used, even at 0, while unset budget and context figures
  // were left out. Filling them in here makes the second payload carry all three.
  record.tokensUsed = 1200;
  record.tokenBudget = 30000;
  record.contextPct = 41.5;
  // An empty source makes the signal's tool fall back to "cli".
  record.source = "";
  saveSession(record);
  ASSERT_TRUE(emitSessionHeartbeat(err_));

  const auto signals = signalsSeen();
  ASSERT_EQ(signals.size(), 2u);
  EXPECT_EQ(signals[0].at("signal_type"), "adapter-heartbeat");
  EXPECT_EQ(signals[0].at("tool"), "claude-code");
  EXPECT_EQ(signals[0].at("session_id"), kSession);
  EXPECT_EQ(signals[0].at("payload"), nlohmann::json({{"tokens_used", 0}}));
  EXPECT_EQ(signals[1].at("tool"), "cli");
  EXPECT_EQ(signals[1].at("payload"),
            nlohmann::json({{"tokens_used", 1200}, {"token_budget", 30000}, {"context_pct", 41.5}}));
  // session() never sets lastSignalAt, so a non-zero value read back from storage was written by a
  // beat.
  EXPECT_FALSE(state::LoadSession().state.lastSignalAt.isZero());
  EXPECT_EQ(err_.str(), "");
}

TEST_F(SessionHeartbeatTest, ARefusedBeatIsAnErrorAndSkipsTheIdleCheck) {
  // With a limit of 1000 ms and a user last seen an hour ago, this session would be paused if the
  // idle check ran. A single request therefore proves that the refusal ended the call early.
  ASSERT_TRUE(prefs::Save(false, false, 1000));
  saveSession(session(1h, 1h));
  engine_.setReply("/signal", 400, R"({"error":"bad-session"})");
  auto sent = emitSessionHeartbeat(err_);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message(),
            R"(engine refused adapter heartbeat (HTTP 400): {"error":"bad-session"})");
  EXPECT_EQ(engine_.requests().size(), 1u) << "no pause after a refused heartbeat";
  EXPECT_FALSE(state::LoadSession().state.paused);
}

TEST_F(SessionHeartbeatTest, PausesAnIdleSessionOnlyOnceTheEngineAcceptedThePause) {
  struct Case {
    std::string name;
    std::int64_t limitMs;
    state::SessionState record;
    bool paused;
  };
  // The limit of 600000 ms is 10 minutes. An idle time of 10min + 5s is 605000 ms and exceeds it,
  // while 1min does not. Without user activity, the 11 minutes since the start count instead. A
  // limit of 0 or below turns the check off, even after 50 idle minutes.
  const Case cases[] = {
      {"idle beyond the limit", 600000, session(1h, 10min + 5s), true},
      {"never any user activity: idle since the start", 600000, session(11min, std::nullopt), true},
      {"active recently", 600000, session(1h, 1min), false},
      {"watchdog off", 0, session(1h, 50min), false},
      {"negative limit", -1, session(1h, 50min), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Requests pile up over the loop, and the exact signal lists below hold for one case at a
    // time.
    engine_.server().clearRequests();
    ASSERT_TRUE(prefs::Save(false, false, c.limitMs));
    saveSession(c.record);
    ASSERT_TRUE(emitSessionHeartbeat(err_));
    const state::SessionState after = state::LoadSession().state;
    EXPECT_EQ(after.paused, c.paused);
    if (!c.paused) {
      EXPECT_EQ(signalTypes(), std::vector<std::string>{"adapter-heartbeat"});
      continue;
    }
    EXPECT_EQ(signalTypes(), (std::vector<std::string>{"adapter-heartbeat", "session-pause"}));
    const auto pause = signalsSeen().back();
    EXPECT_EQ(pause.at("tool"), "cli");
    EXPECT_EQ(pause.at("payload").at("pause_reason"), "idle");
    // The snapshot id sent to the engine must be the one stored, or the two sides would refer to
    // different snapshots.
    EXPECT_EQ(pause.at("payload").at("context_snapshot_id"), after.contextSnapshotId);
    EXPECT_TRUE(after.contextSnapshotId.starts_with("idle-"));
    EXPECT_TRUE(err_.str().starts_with("idle-watchdog: session 3f1c9a2e paused after ")) << err_.str();
    // Text left here would satisfy the prefix check of the next paused case by itself.
    err_.str("");

    // The session is still idle beyond its limit. A repeated pause would come after the heartbeat
    // and so be the last signal.
    ASSERT_TRUE(emitSessionHeartbeat(err_));
    EXPECT_EQ(signalTypes().back(), "adapter-heartbeat")
        << "a paused session still beats, without a second pause";
  }
}

TEST_F(SessionHeartbeatTest, APauseTheEngineDidNotTakeLeavesTheSessionActive) {
  ASSERT_TRUE(prefs::Save(false, false, 1000));
  state::SessionState record = session(1h, 1h);
  saveSession(record);

  signalFailsEverywhere(500, R"({"error":"down"})");
  // A pause that fails to get through is not an error for the caller: the call succeeds, the
  // reason goes to the stream, and both the record passed in and the stored state stay unpaused.
  ASSERT_TRUE(CheckIdleTimeout(record, err_));
  EXPECT_TRUE(err_.str().starts_with(
      "idle-watchdog: engine unreachable: veze: all engine endpoints failed; last=https://"))
      << err_.str();
  EXPECT_FALSE(record.paused);
  EXPECT_FALSE(state::LoadSession().state.paused);

  engine_.server().clearFailures();
  engine_.setReply("/signal", 409, "conflict");
  err_.str("");
  ASSERT_TRUE(CheckIdleTimeout(record, err_));
  EXPECT_EQ(err_.str(), "idle-watchdog: engine refused (HTTP 409): conflict\n");
  EXPECT_FALSE(state::LoadSession().state.paused);
}

TEST_F(SessionHeartbeatTest, TheTaskBeatsOnEveryTickAndEndsWhenStopped) {
  saveSession(session(1min, std::nullopt));
  std::ostringstream err;
  std::stop_source stop;
  std::jthread task([&] { runSessionHeartbeat(stop.get_token(), err, 1ms); });
  // Waits at most 2000 × 5 ms, about 10 seconds, so a task that never beats fails the test instead
  // of hanging it.
  for (int wait = 0; wait < 2000 && signalsSeen().size() < 3; ++wait) std::this_thread::sleep_for(5ms);
  stop.request_stop();
  task.join();
  EXPECT_GE(signalsSeen().size(), 3u);
  EXPECT_EQ(err.str(), "");
}

TEST_F(SessionHeartbeatTest, TheTaskHandsMemoryBackAfterEveryTick) {
  saveSession(session(1min, std::nullopt));
  std::ostringstream err;
  std::stop_source stop;
  // A plain counter is enough, because the task's thread increments it and the test reads it after
  // join().
  std::size_t releases = 0;
  std::jthread task([&] { runSessionHeartbeat(stop.get_token(), err, 1ms, [&] { ++releases; }); });
  for (int wait = 0; wait < 2000 && signalsSeen().size() < 3; ++wait) std::this_thread::sleep_for(5ms);
  stop.request_stop();
  task.join();
  EXPECT_GE(releases, 3u);
  // After join() both counts are final. Equality means one release per beat, including the beat
  // during which the stop was requested.
  EXPECT_EQ(releases, signalsSeen().size());
}

}  // namespace
}  // namespace veze::heartbeat
