// Real headless Claude Code and Copilot CLI sessions against the scripted
// model, with veze's hooks in their settings as the adapters write them:
// the usage veze reports must add up to the tools' own accounting, one
// report per model call.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "file_util.h"
#include "real_cli.h"

namespace veze::test {
namespace {

using std::chrono::milliseconds;

// Adds to the base fixture what both tools' tests share: building hook commands, collecting
// accepted telemetry and adding it up. Each test writes the hooks into the tool's settings, runs
// one prompt, and then compares the reports with an independent count.
class RealCliTelemetryTest : public RealCliTest {
 protected:
  // The hook lines the adapters write: keystore prefix, executable path,
  // flags.
  static std::string hookLine(std::string_view flags) {
    // The leading VEZE_KEYSTORE assignment applies to this one command and relies on the tool
    // running the line through a shell.
    return "VEZE_KEYSTORE=file:// " + std::string(VEZE_BINARY) + " emit " + std::string(flags);
  }

  std::vector<nlohmann::json> telemetry() const {
    std::vector<nlohmann::json> out;
    for (const auto& request : engine_.requests()) {
      if (request.accepted && request.path == "/telemetry")
        out.push_back(nlohmann::json::parse(request.body));
    }
    return out;
  }

  // insert() returns false in its second member for a uuid already in the set, so a turn reported
  // by both the stop hook and the session-end hook fails here, with the repeated report printed.
  static void expectNoTurnTwice(const std::vector<nlohmann::json>& reports) {
    std::set<std::string> seen;
    for (const auto& report : reports) {
      EXPECT_TRUE(seen.insert(report["turn_uuid"].get<std::string>()).second) << report.dump();
    }
  }

  // A report without the key adds 0, so optional counts need no special case.
  static std::int64_t sum(const std::vector<nlohmann::json>& reports, const char* key) {
    std::int64_t total = 0;
    for (const auto& report : reports) total += report.value(key, std::int64_t{0});
    return total;
  }
};

TEST_F(RealCliTelemetryTest, ClaudeCodeUsageReportsAddUpToItsOwnTotals) {
  nlohmann::json hooks = nlohmann::json::object();
  auto group = [](std::vector<std::string> lines) {
    // Made an array explicitly, because a default-constructed json value is null until something
    // is pushed.
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& line : lines)
      entries.push_back({{"type", "command"}, {"command", line}, {"timeout", 15}});
    return nlohmann::json::array({{{"matcher", ""}, {"hooks", entries}, {"_veze_managed", true}}});
  };
  for (const std::string event :
       {"PreToolUse", "PostToolUse", "UserPromptSubmit", "SessionStart", "PreCompact"}) {
    hooks[event] = group({hookLine("--event " + event + " --tool claude-code")});
  }
  // The session end runs telemetry as well as the event, and Stop below runs telemetry too. The
  // same turns are thus offered more than once, which is what gives the duplicate check something
  // to catch.
  hooks["SessionEnd"] =
      group({hookLine("--telemetry --tool claude-code"), hookLine("--event SessionEnd --tool claude-code")});
  hooks["Stop"] = group({hookLine("--telemetry --tool claude-code")});
  writeText(env_.home() / ".claude" / "settings.json", nlohmann::json{{"hooks", hooks}}.dump(2));

  auto run = runClaude({"-p", std::string(kPrompt), "--output-format", "json"});
  ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
  // Claude Code's JSON output carries its own usage totals, so the expected numbers do not come
  // from veze.
  const auto usage = nlohmann::json::parse(run.out)["usage"];

  const auto reports = telemetry();
  // The scripted model counts its calls itself. The minimum of two below keeps the test from
  // passing on a session with a single turn.
  EXPECT_EQ(reports.size(), model_->calls().size());
  EXPECT_GE(reports.size(), 2u);
  expectNoTurnTwice(reports);
  const std::int64_t cacheWrite = sum(reports, "cache_creation_tokens");
  // tokens_in includes cache writes while the tool lists them apart, so they are taken off again:
  // input 10 with 20 written is reported as 30, and 30 - 20 gives 10.
  EXPECT_EQ(sum(reports, "tokens_in") - cacheWrite, usage["input_tokens"].get<std::int64_t>());
  EXPECT_EQ(cacheWrite, usage["cache_creation_input_tokens"].get<std::int64_t>());
  EXPECT_EQ(sum(reports, "cache_tokens_read"), usage["cache_read_input_tokens"].get<std::int64_t>());
  EXPECT_EQ(sum(reports, "tokens_out"), usage["output_tokens"].get<std::int64_t>());
}

TEST_F(RealCliTelemetryTest, CopilotUsageRecordsAreReportedAndTheShutdownRefinalized) {
  nlohmann::json hooks = nlohmann::json::object();
  // Copilot's entries hold the command under "bash" and sit directly in the event's array, without
  // the matcher group that Claude Code's settings use. compat carries the event's capitalised
  // name.
  auto entry = [](const std::string& line, const std::string& compat) {
    return nlohmann::json{{"type", "command"},
                          {"bash", line},
                          {"_vsCodeCompat", compat},
                          {"timeout", 15},
                          {"_veze_managed", true}};
  };
  const std::vector<std::pair<std::string, std::string>> events = {
      {"sessionStart", "SessionStart"},
      {"userPromptSubmitted", "UserPromptSubmit"},
      {"preToolUse", "PreToolUse"},
      {"postToolUse", "PostToolUse"},
      {"preCompact", "PreCompact"}};
  for (const auto& [key, event] : events) {
    hooks[key] = nlohmann::json::array({entry(hookLine("--event " + event + " --tool copilot"), event)});
  }
  hooks["sessionEnd"] =
      nlohmann::json::array({entry(hookLine("--telemetry --tool copilot"), "SessionEnd"),
                             entry(hookLine("--event SessionEnd --tool copilot"), "SessionEnd")});
  // Copilot's agentStop plays the part of Stop, and is registered with that name as its compat
  // value.
  hooks["agentStop"] = nlohmann::json::array({entry(hookLine("--telemetry --tool copilot"), "Stop")});
  writeText(env_.home() / ".copilot" / "settings.json", nlohmann::json{{"hooks", hooks}}.dump(2));

  auto run = runCopilot({"-p", std::string(kPrompt), "--allow-all-tools"});
  ASSERT_EQ(run.exitCode, 0) << run.err << run.out;

  // The model reports prompt tokens including cache reads; the turn's input
  // leaves them out.
  const auto calls = model_->calls();
  std::int64_t input = 0, output = 0, cacheRead = 0;
  for (const auto& call : calls) {
    input += call["input"].get<std::int64_t>();
    output += call["output"].get<std::int64_t>();
    cacheRead += call["cacheRead"].get<std::int64_t>();
  }
  const auto reports = telemetry();
  EXPECT_EQ(reports.size(), calls.size());
  EXPECT_GE(reports.size(), 2u);
  expectNoTurnTwice(reports);
  // No cache writes are subtracted here: the expected payload below has cache_write 0, so
  // tokens_in equals the plain input.
  EXPECT_EQ(sum(reports, "tokens_in"), input);
  EXPECT_EQ(sum(reports, "tokens_out"), output);
  EXPECT_EQ(sum(reports, "cache_tokens_read"), cacheRead);

  // The detached finaliser reports the shutdown's per-model totals.
  std::optional<nlohmann::json> refinalize;
  // The signal comes from a detached process that may still be running after the CLI has exited,
  // so the requests are polled: 600 rounds of 100 ms, about a minute at most, ending as soon as it
  // is found.
  for (int i = 0; i < 600 && !refinalize; ++i) {
    for (const auto& request : engine_.requests()) {
      if (!request.accepted || request.path != "/signal") continue;
      auto signal = nlohmann::json::parse(request.body);
      if (signal["signal_type"] == "session-refinalize") refinalize = signal;
    }
    if (!refinalize) std::this_thread::sleep_for(milliseconds(100));
  }
  ASSERT_TRUE(refinalize.has_value()) << "no refinalize signal";
  // The whole payload is compared, so an extra key fails as well. The additional braces make
  // "models" an array holding one object, and turns must equal the number of model calls.
  EXPECT_EQ(refinalize->at("payload"),
            (nlohmann::json{{"refinalize", true},
                            {"primary_model", "gpt-4.1"},
                            {"models",
                             {{{"model", "gpt-4.1"},
                               {"input", input},
                               {"output", output},
                               {"cache_read", cacheRead},
                               {"cache_write", 0},
                               {"turns", static_cast<std::int64_t>(calls.size())}}}}}));
}

}  // namespace
}  // namespace veze::test
