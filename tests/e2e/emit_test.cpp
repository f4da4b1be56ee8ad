// `veze emit` run as an AI tool runs it: hook JSON on stdin, flags, exit
// status, exact stdout and stderr, and what the engine and the data
// directory end up with.
#include <algorithm>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_engine.h"
#include "file_util.h"
#include "process_runner.h"
#include "temp_env.h"

namespace veze::test {
namespace {

constexpr std::string_view kSession = "9c2f1e6a-4b7d-4e3a-8f21-5d0c7a9b3e14";
// The answer veze gives by itself when no engine replied. Its reason, "agent-spooled", sets it
// apart from the scripted engine's default reply, which says "dev-engine", so comparing standard
// output also shows who answered.
constexpr std::string_view kNeutralReply =
    R"({"combined_score":0,"context_pct":0,"decision":"log","gate":null,"guidance":null,)"
    R"("intervention_type":"none","nudge":null,"outcome_id":null,"reason":"agent-spooled","rule_type":null,)"
    R"("session_phase":"active","threshold":0.65,"token_budget":30000,"tokens_used":0})";

// Builds the hook JSON for standard input. Fields in extra are merged last and replace base fields
// of the same name, so a test can override the session id or cwd as well as add fields.
std::string hook(std::string_view event, nlohmann::json extra = nlohmann::json::object()) {
  nlohmann::json doc = {{"session_id", kSession}, {"hook_event_name", event}, {"cwd", "/home/dev/acme"}};
  doc.update(extra);
  return doc.dump();
}

class EmitTest : public ::testing::Test {
 protected:
  // emit refuses to run without a stored credential bundle, as the last test shows, so each test
  // starts with one in place.
  void SetUp() override { provisionTestBundle(env_); }

  // Runs one veze process per call; successive calls share state only through the data directory
  // and the environment. The input is passed on as it is, which lets a test send text that is not
  // JSON.
  RunResult emit(const std::vector<std::string>& flags, const std::string& stdinBytes) {
    std::vector<std::string> args = {"emit"};
    args.insert(args.end(), flags.begin(), flags.end());
    RunOptions options;
    options.stdinBytes = stdinBytes;
    options.timeout = std::chrono::seconds(60);
    return runVeze(args, options);
  }

  // Returns the bodies the engine accepted on exactly this path, in the order recorded. A request
  // to a fallback host under the "/engine/v1" prefix does not match, so a count here covers the
  // unprefixed path alone.
  std::vector<nlohmann::json> received(std::string_view path) {
    std::vector<nlohmann::json> bodies;
    for (const auto& request : engine_.requests()) {
      if (request.accepted && request.path == path) bodies.push_back(nlohmann::json::parse(request.body));
    }
    return bodies;
  }

  std::size_t pendingEntries() {
    auto dir = env_.dataDir() / "spool" / "pending";
    // The spool directory may not exist yet, and that counts as nothing pending instead of letting
    // the iterator throw.
    if (!std::filesystem::exists(dir)) return 0;
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      count += entry.path().extension() == ".json";
    return count;
  }

  TempEnv env_;
  FakeEngine engine_;
};

TEST_F(EmitTest, PromptIsScrubbedSentAndTheReplyPrintedUnchanged) {
  writeText(env_.dataDir() / "prefs.json", R"({"nudge_opt_in":true})");
  // The spaces around the message are there on purpose: standard output must repeat the reply byte
  // for byte, while the nudge on standard error is trimmed.
  const std::string reply =
      R"({"decision":"log","nudge":{"level":"info","message":"  try a smaller model  "}})";
  engine_.setReply("/signal", 200, reply);

  auto run = emit({}, hook("UserPromptSubmit", {{"prompt", "mail bob@example.com the diff"}}));

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, reply);
  EXPECT_EQ(run.err, "\n\u26a0 try a smaller model\n");
  auto signals = received("/signal");
  ASSERT_EQ(signals.size(), 1u);
  // The hook JSON names neither a signal type nor a tool: the type comes from the event name, and
  // the tool falls back to claude-code when no --tool flag is given.
  EXPECT_EQ(signals[0]["signal_type"], "user-prompt");
  EXPECT_EQ(signals[0]["tool"], "claude-code");
  EXPECT_EQ(signals[0]["session_id"], kSession);
  EXPECT_EQ(signals[0]["seq"], 1);
  // The mail address is replaced before the signal leaves the machine, and the preference from
  // prefs.json travels in the payload.
  EXPECT_EQ(signals[0]["payload"],
            nlohmann::json(
                {{"prompt", "mail [EMAIL] the diff"}, {"cwd", "/home/dev/acme"}, {"nudge_opt_in", true}}));
  // A delivered signal must not stay in the spool, or a later hook would send it again.
  EXPECT_EQ(pendingEntries(), 0u);
}

// What keeps a hook near one request's round trips: the "enqueued" event on
// a second connection beside the signal's, the closing event on the
// signal's connection once it is answered.
TEST_F(EmitTest, PromptTakesTwoConnectionsAndTheClosingEventReusesTheSignals) {
  auto run = emit({}, hook("UserPromptSubmit", {{"prompt", "hello"}}));
  ASSERT_EQ(run.exitCode, 0) << run.err;

  const auto requests = engine_.requests();
  // One prompt makes three requests: the signal, the "enqueued" event and the closing event.
  ASSERT_EQ(requests.size(), 3u);
  const auto signal = std::ranges::find(requests, std::string("/signal"), &devengine::RecordedRequest::path);
  ASSERT_NE(signal, requests.end());
  // The first two requests use separate connections and may arrive in either order. If the signal
  // is at index 0 the event is at 1, otherwise it is at 0; the closing event comes last because it
  // waits for the signal's answer.
  const auto& enqueued = requests[signal == requests.begin() ? 1 : 0];
  const auto& closing = requests[2];
  EXPECT_EQ(nlohmann::json::parse(enqueued.body)["outcome"], "enqueued");
  EXPECT_EQ(nlohmann::json::parse(closing.body)["outcome"], "delivered");
  // The peer tells connections apart: a different peer means a second connection, the same peer a
  // reused one.
  EXPECT_NE(enqueued.peer, signal->peer);
  EXPECT_EQ(closing.peer, signal->peer);
}

TEST_F(EmitTest, NativeSessionIdsAreBoundToOneMintedUuid) {
  // Standard input is empty, so event, tool and session come from the flags alone. "abc" is not a
  // UUID, which is why an id has to be minted for it.
  auto first = emit({"--event", "Stop", "--tool", "cursor", "--session", "abc"}, "");
  auto second = emit({"--event", "Stop", "--tool", "cursor", "--session", "abc"}, "");
  ASSERT_EQ(first.exitCode, 0) << first.err;
  ASSERT_EQ(second.exitCode, 0) << second.err;

  auto map = nlohmann::json::parse(readText(env_.dataDir() / "sessionmap.json"));
  // Bindings are keyed by tool and native id together. The second process can reuse the minted id
  // only by reading it back from this file.
  const std::string minted = map["bindings"]["cursor:abc"];
  auto signals = received("/signal");
  ASSERT_EQ(signals.size(), 2u);
  for (const auto& signal : signals) {
    EXPECT_EQ(signal["session_id"], minted);
    EXPECT_EQ(signal["signal_type"], "post-tool");
    EXPECT_EQ(signal["tool"], "cursor");
  }
}

TEST_F(EmitTest, GateOnClaudeCodeAnswersWithThePermissionAnswerOnly) {
  writeText(env_.dataDir() / "prefs.json", R"({"gate_opt_in":true})");
  engine_.setReply("/signal", 200, R"({"gate":{"message":" over your monthly budget "}})");

  auto claude = emit({}, hook("PreToolUse", {{"tool_name", "Bash"}, {"tool_input", {{"command", "ls"}}}}));
  EXPECT_EQ(claude.exitCode, 0) << claude.err;
  // For Claude Code the gate replaces the engine's reply with a permission question, and the
  // message is trimmed. Nothing else may be printed, since the tool reads standard output as one
  // JSON answer.
  EXPECT_EQ(claude.out, R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"ask",)"
                        R"("permissionDecisionReason":"over your monthly budget"}})");
  EXPECT_EQ(received("/signal").at(0)["payload"]["gate_opt_in"], true);

  auto cursor = emit({"--tool", "cursor"}, hook("PreToolUse"));
  // Another tool gets the reply unchanged, spaces included, and the trimmed message goes to
  // standard error.
  EXPECT_EQ(cursor.out, R"({"gate":{"message":" over your monthly budget "}})");
  EXPECT_EQ(cursor.err, "\n\u26a0 over your monthly budget\n");
}

TEST_F(EmitTest, MetadataUrlInAToolCallSendsAVerdictAndKeepsTheAnswer) {
  const std::string reply = R"({"decision":"log"})";
  engine_.setReply("/signal", 200, reply);
  auto run = emit(
      {}, hook("PreToolUse",
               {{"tool_name", "Bash"}, {"tool_input", {{"command", "curl http://169.254.169.254/latest"}}}}));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, reply);
  auto verdicts = received("/firewall/verdict");
  ASSERT_EQ(verdicts.size(), 1u);
  EXPECT_EQ(verdicts[0]["tool"], "Bash");
  EXPECT_EQ(verdicts[0]["session_id"], kSession);
  EXPECT_EQ(verdicts[0]["metadata"]["host_class"], "cloud_metadata");
  // The access is reported, not blocked: the verdict is ALLOW and the tool still receives the
  // signal's reply.
  EXPECT_EQ(verdicts[0]["verdict"], "ALLOW");
}

TEST_F(EmitTest, PostToolUsePayloadFigures) {
  // The flag and the hook JSON disagree here: is_error is false, yet tool_success must come out
  // false, so the flag wins.
  auto run = emit({"--success", "false"},
                  hook("PostToolUse", {{"tool_name", "Edit"},
                                       {"tool_input", {{"path", "src/a.ts"}, {"mode", "w"}}},
                                       {"tool_response", {{"is_error", false}, {"output", "12345"}}}}));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto payload = received("/signal").at(0)["payload"];
  EXPECT_EQ(payload["tool_success"], false);
  // The length is that of the output text, "12345", not of the whole tool_response object.
  EXPECT_EQ(payload["output_length"], 5);
  EXPECT_EQ(payload["context_depth"], 1);
  EXPECT_EQ(payload["inner_tool"], "Edit");
  // The input is serialized again with its keys sorted, so mode comes before path although the
  // hook sent them the other way round.
  EXPECT_EQ(payload["tool_input_json"], R"({"mode":"w","path":"src/a.ts"})");
}

TEST_F(EmitTest, PreCompactAskedToCompressPrintsTheSummary) {
  engine_.setReply("/signal", 200, R"({"guidance":{"context_compress":true}})");
  auto run = emit({}, hook("PreCompact"));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // When the engine asks for compression, the summary takes the place of its reply. No session was
  // started with a goal, so the text says "active work".
  EXPECT_EQ(run.out, R"({"summary":"Goal: active work. Session compacted by VEZE to reduce token usage."})");
}

TEST_F(EmitTest, SessionStartKeepsTheRecordAndSessionEndRemovesIt) {
  // The figures arrive in awkward forms: a number inside a string is read as 1200, and 50000.7 is
  // cut to 50000 where rounding would give 50001. The percentage keeps its fraction.
  engine_.setReply("/signal", 200, R"({"tokens_used":"1200","token_budget":50000.7,"context_pct":12.5})");
  ASSERT_EQ(emit({"--goal", "ship it"}, hook("SessionStart")).exitCode, 0);
  auto record = nlohmann::json::parse(readText(env_.dataDir() / "session.json"));
  EXPECT_EQ(record["session_id"], kSession);
  EXPECT_EQ(record["goal"], "ship it");
  EXPECT_EQ(record["source"], "claude-code");
  EXPECT_EQ(record["tokens_used"], 1200);
  EXPECT_EQ(record["token_budget"], 50000);
  EXPECT_EQ(record["context_pct"], 12.5);
  // The record is readable and writable by its owner only.
  EXPECT_EQ(modeOf(env_.dataDir() / "session.json"), 0600u);

  const std::string startedAt = record["started_at"];
  // A repeated start of the same session must keep the original start time.
  ASSERT_EQ(emit({}, hook("SessionStart")).exitCode, 0);
  EXPECT_EQ(nlohmann::json::parse(readText(env_.dataDir() / "session.json"))["started_at"], startedAt);

  // The flag overrides the session id on standard input. Ending a session other than the recorded
  // one must leave the record in place.
  ASSERT_EQ(emit({"--session", "00000000-0000-4000-8000-000000000000"}, hook("SessionEnd")).exitCode, 0);
  EXPECT_TRUE(std::filesystem::exists(env_.dataDir() / "session.json"));
  ASSERT_EQ(emit({}, hook("SessionEnd")).exitCode, 0);
  EXPECT_FALSE(std::filesystem::exists(env_.dataDir() / "session.json"));
}

TEST_F(EmitTest, UnreachableEngineStillAnswersWithTheNeutralReply) {
  // The hook falls back from one host to the next, so all three must fail before it answers by
  // itself.
  for (const char* host : {"engine.veze.localhost", "veze.localhost", "api.veze.localhost"}) {
    engine_.failOn(host, "", devengine::Failure::Status(503, "down"));
  }
  auto run = emit({}, hook("UserPromptSubmit", {{"prompt", "hi"}}));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, kNeutralReply);

  // The failed attempt is on record by the time the tool has its answer;
  // only the flush to the disk may follow.
  ASSERT_EQ(pendingEntries(), 1u);
  const auto pending = std::filesystem::directory_iterator(env_.dataDir() / "spool" / "pending")->path();
  const auto entry = nlohmann::json::parse(readText(pending));
  // One pass over all three hosts counts as a single attempt.
  EXPECT_EQ(entry["attempts"], 1);
  EXPECT_THAT(entry["last_error"].get<std::string>(),
              ::testing::StartsWith("veze: all engine endpoints failed; last=https://api.veze.localhost/"));
  const auto stats = nlohmann::json::parse(readText(env_.dataDir() / "spool" / "stats.json"));
  EXPECT_EQ(stats["enqueued"], 1);
  EXPECT_EQ(stats["failed"], 1);
}

TEST_F(EmitTest, FailuresThatStopTheHook) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::string stdinBytes;
    std::string message;
  };
  const Case cases[] = {
      {"no event",
       {},
       R"({"session_id":"s1"})",
       "no hook event (set --event or pipe Claude-Code hook JSON to stdin)"},
      {"no session",
       {"--event", "Stop"},
       "not json",
       "no session id (stdin/--session/$VEZE_SESSION_ID all empty)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = emit(c.flags, c.stdinBytes);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    // The message appears twice, after "Error: " ahead of the usage text and again as the last
    // line, so both ends are checked.
    EXPECT_TRUE(run.err.starts_with("Error: " + c.message + "\nUsage:\n")) << run.err;
    EXPECT_TRUE(run.err.ends_with("\n" + c.message + "\n")) << run.err;
  }

  // The bundle is removed after the table has run, so the cases above fail for their own reasons
  // and not for lack of credentials.
  std::filesystem::remove(env_.dataDir() / "bundle.json");
  auto run = emit({}, hook("Stop"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.err.ends_with("\nno credential bundle stored\n")) << run.err;
  EXPECT_TRUE(received("/signal").empty());
}

}  // namespace
}  // namespace veze::test
