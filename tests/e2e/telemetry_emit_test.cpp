// `veze emit --telemetry` and the Stop/SessionEnd path run as hooks run
// them: one "/telemetry" record per model turn, exact bodies, each turn sent
// once per source across runs.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/crypto.h"
#include "fake_engine.h"
#include "file_util.h"
#include "process_runner.h"
#include "temp_env.h"

namespace veze::test {
namespace {

constexpr std::string_view kSession = "9c2f1e6a-4b7d-4e3a-8f21-5d0c7a9b3e14";

// One assistant line of a transcript.
std::string assistantLine(std::string_view uuid, std::string_view messageId, std::int64_t input,
                          std::int64_t cacheWrite, std::int64_t cacheRead, std::int64_t output,
                          std::string_view model = "claude-sonnet-4-5") {
  // The timestamp is fixed at 10:00:05.250 with a +02:00 offset, so a record built from this line
  // must carry 08:00:05Z: moved to UTC, with the fraction cut off.
  nlohmann::json line = {
      {"type", "assistant"},
      {"uuid", uuid},
      {"timestamp", "2026-03-01T10:00:05.250+02:00"},
      {"message",
       {{"id", messageId},
        {"model", model},
        {"usage",
         {{"input_tokens", input},
          {"cache_creation_input_tokens", cacheWrite},
          {"cache_read_input_tokens", cacheRead},
          {"output_tokens", output}}}}},
  };
  // An empty messageId removes the key instead of writing "", which gives a line that has no call
  // id to be grouped by.
  if (messageId.empty()) line["message"].erase("id");
  return line.dump() + "\n";
}

class TelemetryEmitTest : public ::testing::Test {
 protected:
  void SetUp() override { provisionTestBundle(env_); }

  // Puts the subcommand in front of the given flags. Without stdinBytes the process gets empty
  // input, so a session id or transcript path can then come only from flags or the environment.
  RunResult emit(std::vector<std::string> flags, const std::string& stdinBytes = "") {
    flags.insert(flags.begin(), "emit");
    RunOptions options;
    options.stdinBytes = stdinBytes;
    return runVeze(flags, options);
  }

  RunResult telemetry(const std::string& transcript, std::string_view tool = "claude-code") {
    return emit({"--telemetry", "--session", std::string(kSession), "--tool", std::string(tool),
                 "--transcript", transcript});
  }

  // Keeps arrival order, and counts only requests the engine accepted, so a refused request never
  // passes for a sent turn.
  std::vector<std::string> bodies() const {
    std::vector<std::string> out;
    for (const auto& request : engine_.requests()) {
      if (request.accepted && request.path == "/telemetry") out.push_back(request.body);
    }
    return out;
  }

  // A body without turn_uuid gives "" here, which then shows up as a mismatch in the compared list
  // instead of being dropped.
  std::vector<std::string> turnIds() const {
    std::vector<std::string> ids;
    for (const auto& body : bodies()) ids.push_back(nlohmann::json::parse(body).value("turn_uuid", ""));
    return ids;
  }

  // The file name is the SHA-256 of the source key: the transcript path as passed on the command
  // line, or "explicit:<tool>:<session>" for payloads. A test must therefore hash exactly the
  // string it handed to the run.
  std::filesystem::path cursorFor(std::string_view key) const {
    return env_.dataDir() / "telemetry-cursors" / (crypto::sha256Hex(key) + ".json");
  }

  // The space and the non-ASCII letter make each transcript test also cover such a path on its way
  // through the arguments and into the cursor's hash.
  std::filesystem::path transcriptPath() const { return env_.root() / "project dir é" / "t.jsonl"; }

  // Declared before engine_, so it is built first and destroyed last: the environment is in place
  // for the engine's whole life.
  TempEnv env_;
  FakeEngine engine_;
};

TEST_F(TelemetryEmitTest, ExplicitPayloadIsSentOnceWithTheExactBody) {
  // The values are picked to show each normalisation. The .9 second is cut, not rounded up; the
  // model loses its spaces; the empty provider is filled in as openai; and tokens_in becomes 100 +
  // 5 = 105 because cache writes are added to it. A cost of 0 is still written out.
  const std::string payload =
      R"({"turn_uuid":"t-1","ts":"2026-03-01T10:00:05.9Z","model":" gpt-4o ","provider":"",)"
      R"("tokens_in":100,"tokens_out":20,"thinking_tokens":7,"cache_tokens_read":30,)"
      R"("cache_creation_tokens":5,"cost_usd":0})";
  const std::vector<std::string> flags = {"--telemetry",         "--tool",    "opencode", "--session",
                                          std::string(kSession), "--payload", payload};

  auto first = emit(flags);
  auto second = emit(flags);

  ASSERT_EQ(first.exitCode, 0) << first.err;
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(first.out, "");
  // Two identical runs leave a single body, so the second run was held back by the cursor that the
  // first one wrote.
  ASSERT_EQ(bodies().size(), 1u);
  EXPECT_EQ(bodies()[0],
            R"({"ts":"2026-03-01T10:00:05Z","turn_uuid":"t-1","model":"gpt-4o","provider":"openai",)"
            R"("tokens_in":105,"tokens_out":20,"cache_tokens_read":30,"cache_creation_tokens":5,)"
            R"("user_id":"user-1","session_id":"9c2f1e6a-4b7d-4e3a-8f21-5d0c7a9b3e14",)"
            R"("tool":"opencode","thinking_tokens":7,"cost_usd":0})");
  const auto cursor = cursorFor(std::string("explicit:opencode:") + std::string(kSession));
  EXPECT_EQ(readText(cursor), R"({"t-1":true})");
  // The cursor is readable and writable by its owner alone, and its directory is closed to others
  // as well.
  EXPECT_EQ(modeOf(cursor), 0600u);
  EXPECT_EQ(modeOf(cursor.parent_path()), 0700u);
}

TEST_F(TelemetryEmitTest, ExplicitPayloadsThatDescribeNoTurnSendNothing) {
  struct Case {
    std::string payload;
    bool sent;
  };
  // Thinking tokens alone are enough to make a turn. No counts at all, a blank model, a blank turn
  // id or a blank payload each mean there is nothing to report, which still exits 0.
  const std::vector<Case> cases = {
      {R"({"turn_uuid":"a","model":"m","thinking_tokens":3})", true},
      {R"({"turn_uuid":"b","model":"m"})", false},
      {R"({"turn_uuid":"c","model":"  ","tokens_in":3})", false},
      {R"({"turn_uuid":" ","model":"m","tokens_in":3})", false},
      {"   ", false},
  };
  for (const auto& c : cases) {
    // The engine keeps the requests of earlier cases, so each case is judged by how much the count
    // grew.
    const auto before = bodies().size();
    auto run = emit({"--telemetry", "--session", std::string(kSession), "--payload", c.payload});
    EXPECT_EQ(run.exitCode, 0) << c.payload << ": " << run.err;
    EXPECT_EQ(bodies().size() - before, c.sent ? 1u : 0u) << c.payload;
  }
}

TEST_F(TelemetryEmitTest, MalformedExplicitPayloadFailsAndSendsNothing) {
  // Two kinds of bad input: text that is not JSON, and valid JSON whose token count is the string
  // "12". Both must fail, unlike the payloads that merely describe no turn.
  auto bad = emit({"--telemetry", "--session", std::string(kSession), "--payload", "{nope"});
  auto typed = emit({"--telemetry", "--session", std::string(kSession), "--payload",
                     R"({"turn_uuid":"a","model":"m","tokens_in":"12"})"});

  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("invalid character 'n' looking for beginning of object key string"),
            std::string::npos)
      << bad.err;
  EXPECT_EQ(typed.exitCode, 1);
  EXPECT_TRUE(bodies().empty());
}

TEST_F(TelemetryEmitTest, WithoutAnySessionIdTheRunFails) {
  // There is no --session flag and stdin is empty, so the message has to name all the sources that
  // were tried.
  auto run = emit({"--telemetry", "--payload", R"({"turn_uuid":"a","model":"m","tokens_in":1})"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("no session id (stdin/--session/$VEZE_SESSION_ID all empty)"), std::string::npos);
}

// One model call written as three lines (thinking, text, tool call), the
// first with a placeholder output count; lines that are no model call.
TEST_F(TelemetryEmitTest, TranscriptTurnsAreOnePerModelCallAndSentOnce) {
  // Only u1 and u7 yield records. The three msg_1 lines merge under the first uuid, u1, with the
  // final output count of 95 instead of 1. The user line, the call with nothing but 900 cache
  // reads, the <synthetic> model, the broken JSON and the fractional count 1.5 are passed over
  // without failing the run. u7 has no message id and stands as a call of its own.
  const std::string transcript =
      R"({"type":"queue-operation","operation":"enqueue"})"
      "\n" +
      assistantLine("u1", "msg_1", 10, 20, 30, 1) + assistantLine("u2", "msg_1", 10, 20, 30, 95) +
      assistantLine("u3", "msg_1", 10, 20, 30, 95) +
      R"({"type":"user","uuid":"u4","message":{"model":"claude-x","usage":{"input_tokens":5,"output_tokens":5}}})"
      "\n" +
      assistantLine("u5", "msg_2", 0, 0, 900, 0) + assistantLine("u6", "", 7, 0, 0, 0, "<synthetic>") +
      "{\"type\":\"assistant\",\"uuid\":\"broken\"\n\r\n" + assistantLine("u7", "", 3, 0, 0, 4, "Claude-x") +
      R"({"type":"assistant","uuid":"u8","message":{"model":"claude-y","usage":{"input_tokens":1.5}}})"
      "\n";
  writeText(transcriptPath(), transcript);

  auto first = telemetry(transcriptPath().string());
  ASSERT_EQ(first.exitCode, 0) << first.err;
  ASSERT_EQ(bodies().size(), 2u);
  // tokens_in is 10 + 20 = 30, input plus cache writes. The 30 cache reads are reported separately
  // and are not part of it.
  EXPECT_EQ(bodies()[0], R"({"ts":"2026-03-01T08:00:05Z","turn_uuid":"u1","model":"claude-sonnet-4-5",)"
                         R"("provider":"anthropic","tokens_in":30,"tokens_out":95,"cache_tokens_read":30,)"
                         R"("cache_creation_tokens":20,"user_id":"user-1",)"
                         R"("session_id":"9c2f1e6a-4b7d-4e3a-8f21-5d0c7a9b3e14","tool":"claude-code"})");
  // This is u7, whose model "Claude-x" starts with a capital; it is not taken for an Anthropic
  // model as claude-sonnet-4-5 is.
  EXPECT_EQ(nlohmann::json::parse(bodies()[1])["provider"], "unknown");
  const auto cursor = cursorFor(transcriptPath().string());
  EXPECT_EQ(readText(cursor), R"({"u1":true,"u7":true})");

  // Unchanged: nothing sent, cursor untouched.
  const auto written = std::filesystem::last_write_time(cursor);
  auto again = telemetry(transcriptPath().string());
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(bodies().size(), 2u);
  // An equal modification time shows that the cursor was not even rewritten with the same content.
  EXPECT_EQ(std::filesystem::last_write_time(cursor), written);
}

TEST_F(TelemetryEmitTest, AppendedTurnsAreSentAndACallSplitAcrossRunsOnlyOnce) {
  const auto path = transcriptPath();
  // msg_b is cut off after its first line, as when a hook runs while the call is still being
  // written. It goes out now under b1.
  writeText(path, assistantLine("a1", "msg_a", 1, 0, 0, 2) + assistantLine("b1", "msg_b", 3, 0, 0, 1));
  ASSERT_EQ(telemetry(path.string()).exitCode, 0);

  // The rest of msg_b arrives with its final count, then a new call.
  writeText(path, readText(path) + assistantLine("b2", "msg_b", 3, 0, 0, 40) +
                      assistantLine("c1", "msg_c", 5, 0, 0, 6));
  ASSERT_EQ(telemetry(path.string()).exitCode, 0);

  // b2 has a uuid that was never sent, so a check on uuids alone would let it through. It must be
  // recognised as part of msg_b, which was already reported as b1.
  EXPECT_EQ(turnIds(), (std::vector<std::string>{"a1", "b1", "c1"}));
}

TEST_F(TelemetryEmitTest, ARewrittenTranscriptIsReadWhole) {
  const auto path = transcriptPath();
  writeText(path, assistantLine("a1", "msg_a", 1, 0, 0, 2) + assistantLine("b1", "msg_b", 3, 0, 0, 1));
  ASSERT_EQ(telemetry(path.string()).exitCode, 0);

  // Replaced by a shorter file with other content before the old offset.
  writeText(path, assistantLine("z1", "msg_z", 1, 0, 0, 2));
  ASSERT_EQ(telemetry(path.string()).exitCode, 0);

  // z1 is present although it lies before the point the first run had read to. Going on from that
  // point would have missed it.
  EXPECT_EQ(turnIds(), (std::vector<std::string>{"a1", "b1", "z1"}));
}

TEST_F(TelemetryEmitTest, ACorruptCursorCountsAsEmptyAndIsRebuilt) {
  const auto path = transcriptPath();
  writeText(path, assistantLine("a1", "msg_a", 1, 0, 0, 2) + assistantLine("b1", "msg_b", 3, 0, 0, 1));
  ASSERT_EQ(telemetry(path.string()).exitCode, 0);
  // Cut-off JSON in place of the cursor, while the transcript itself stays the same.
  writeText(cursorFor(path.string()), "{\"a1\":tru");

  ASSERT_EQ(telemetry(path.string()).exitCode, 0);

  // With the memory of sent turns lost, both turns go out a second time; the run neither fails nor
  // skips them.
  EXPECT_EQ(turnIds(), (std::vector<std::string>{"a1", "b1", "a1", "b1"}));
  EXPECT_EQ(readText(cursorFor(path.string())), R"({"a1":true,"b1":true})");
}

TEST_F(TelemetryEmitTest, ALineOverTenMebibytesFailsBeforeAnythingIsSent) {
  const auto path = transcriptPath();
  // The first line is a good turn and the second exceeds the limit by ten bytes. Since a1 is not
  // sent either, reading must finish before sending starts.
  writeText(path, assistantLine("a1", "msg_a", 1, 0, 0, 2) + std::string(10 * 1024 * 1024 + 10, 'x') + "\n");

  auto run = telemetry(path.string());

  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("line longer than 10 MiB"), std::string::npos) << run.err;
  EXPECT_TRUE(bodies().empty());
}

TEST_F(TelemetryEmitTest, AMissingTranscriptSendsNothingAndSucceeds) {
  // The file is never created. A hook can fire before its transcript exists, so that counts as
  // nothing to report, not as an error.
  auto run = telemetry((env_.root() / "not-yet.jsonl").string());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(bodies().empty());
}

TEST_F(TelemetryEmitTest, StopHookSendsTurnsBeforeItsSignalForTheMappedSession) {
  const auto path = transcriptPath();
  writeText(path, assistantLine("a1", "msg_a", 1, 0, 0, 2));
  const std::string hook = nlohmann::json{
      {"session_id", "native-42"},
      {"hook_event_name", "Stop"},
      {"transcript_path",
       path.string()}}.dump();

  // No --telemetry flag here: the Stop event itself, with the transcript path from the hook's
  // JSON, makes the run send turns.
  auto run = emit({"--tool", "cursor"}, hook);

  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The tool's own id is bound to a minted one under "<tool>:<native id>", and both the record and
  // the session file must use the minted id.
  auto map = nlohmann::json::parse(readText(env_.dataDir() / "sessionmap.json"));
  const std::string minted = map["bindings"]["cursor:native-42"];
  std::vector<std::string> order;
  // Other paths are left out, so the comparison is only about telemetry coming before the signal.
  for (const auto& request : engine_.requests()) {
    if (request.accepted && (request.path == "/telemetry" || request.path == "/signal"))
      order.push_back(request.path);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"/telemetry", "/signal"}));
  // at(0) throws when no body arrived, which fails the test cleanly where [0] would be undefined
  // behaviour.
  EXPECT_EQ(nlohmann::json::parse(bodies().at(0))["session_id"], minted);
  // The session had no SessionStart: telemetry gave it a record.
  auto session = nlohmann::json::parse(readText(env_.dataDir() / "session.json"));
  EXPECT_EQ(session["session_id"], minted);
  EXPECT_EQ(session["source"], "cursor");
}

// Ending another session of the same tool must not displace the active
// one's record.
TEST_F(TelemetryEmitTest, SessionEndOfAnotherSessionLeavesTheActiveRecord) {
  writeText(env_.dataDir() / "session.json",
            R"({"session_id":"9c2f1e6a-4b7d-4e3a-8f21-5d0c7a9b3e14","goal":"ship","source":"claude-code"})");
  // The hook names a different session from the one on record, and its transcript was never
  // written, so there are no turns to send.
  const std::string hook = nlohmann::json{{"session_id", "00000000-0000-4000-8000-000000000000"},
                                          {"hook_event_name", "SessionEnd"},
                                          {"transcript_path", transcriptPath().string()}}
                               .dump();

  // The two runs stand for the pair of commands a session end triggers, telemetry first and then
  // the event. Either could overwrite the record, so the check comes after both.
  ASSERT_EQ(emit({"--telemetry", "--tool", "claude-code"}, hook).exitCode, 0);
  ASSERT_EQ(emit({"--tool", "claude-code"}, hook).exitCode, 0);

  auto session = nlohmann::json::parse(readText(env_.dataDir() / "session.json"));
  EXPECT_EQ(session["session_id"], kSession);
  EXPECT_EQ(session["goal"], "ship");
}

}  // namespace
}  // namespace veze::test
