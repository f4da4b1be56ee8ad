/*
 * Calls the nudge and gate switches directly on a temporary data directory and checks the printed
 * line together with the exact bytes of prefs.json. Both switches share that file, and each must
 * carry over the other's flag when it writes. Asking for the status only reads, and a rejected
 * argument leaves the file alone.
 */
#include "budget/switches.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "file_util.h"
#include "temp_env.h"

namespace veze::budget {
namespace {

class SwitchesTest : public ::testing::Test {
 protected:
  // Runs `command` ("nudge" or "gate") with `args`; returns the printed text.
  std::string run(std::string_view command, std::vector<std::string> args) {
    std::ostringstream out;
    // Any name other than "nudge" runs the gate. A failure is recorded but the text is still
    // returned, so this helper suits only arguments that are meant to succeed.
    auto ran = command == "nudge" ? runNudge(args, out) : runGate(args, out);
    EXPECT_TRUE(ran) << (ran ? "" : ran.error().message());
    return out.str();
  }
  std::filesystem::path prefsPath() const { return env_.dataDir() / "prefs.json"; }
  std::string prefsBytes() const { return test::readText(prefsPath()); }

  test::TempEnv env_;
};

TEST_F(SwitchesTest, StatusWithoutAFileIsOffAndWritesNothing) {
  EXPECT_EQ(run("nudge", {}), "veze: budget nudges are OFF (run `veze nudge on` to enable).\n");
  EXPECT_EQ(run("gate", {"status"}), "veze: budget confirm-gate is OFF (run `veze gate on` to enable).\n");
  // Asking for the status must not create the file.
  EXPECT_FALSE(std::filesystem::exists(prefsPath()));
}

TEST_F(SwitchesTest, EachSwitchSetsOnlyItsOwnFlag) {
  // The steps share one file, so each starts from what the step before it left and their order
  // matters. Turning nudge on second still puts its key first. A repeated "off" prints the same
  // line and changes nothing, and once both flags are gone an empty object remains.
  const struct {
    std::string command;
    std::string argument;
    std::string line;
    std::string file;
  } steps[] = {
      {"gate", "on", "veze: budget confirm-gate ON — you'll be asked to confirm tools while over budget.\n",
       R"({"gate_opt_in":true})"},
      {"nudge", "on", "veze: budget nudges ON — you'll see a non-blocking tip when you near a budget.\n",
       R"({"nudge_opt_in":true,"gate_opt_in":true})"},
      {"nudge", "status", "veze: budget nudges are ON.\n", R"({"nudge_opt_in":true,"gate_opt_in":true})"},
      {"gate", "", "veze: budget confirm-gate is ON.\n", R"({"nudge_opt_in":true,"gate_opt_in":true})"},
      {"nudge", "off", "veze: budget nudges OFF.\n", R"({"gate_opt_in":true})"},
      {"nudge", "off", "veze: budget nudges OFF.\n", R"({"gate_opt_in":true})"},
      {"gate", "off", "veze: budget confirm-gate OFF.\n", "{}"},
  };
  for (const auto& step : steps) {
    std::vector<std::string> args;
    // An empty argument in the table stands for no argument at all. Passing the empty string
    // itself would fail as unknown.
    if (!step.argument.empty()) args.push_back(step.argument);
    EXPECT_EQ(run(step.command, args), step.line) << step.command << " " << step.argument;
    EXPECT_EQ(prefsBytes(), step.file) << step.command << " " << step.argument;
  }
}

TEST_F(SwitchesTest, TheIdlePauseValueIsKeptAndOtherKeysDropped) {
  test::writeText(prefsPath(), R"({"session_idle_pause_ms":900000,"theme":"dark"})");
  run("nudge", {"on"});
  // The write keeps only the keys the program knows, so "theme" is lost. Switching off a gate that
  // was never on then leaves the bytes unchanged.
  EXPECT_EQ(prefsBytes(), R"({"nudge_opt_in":true,"session_idle_pause_ms":900000})");
  run("gate", {"off"});
  EXPECT_EQ(prefsBytes(), R"({"nudge_opt_in":true,"session_idle_pause_ms":900000})");
}

TEST_F(SwitchesTest, ACorruptFileReadsAsOffAndIsReplaced) {
  // The text breaks off inside "true" and cannot be parsed. The status then falls back to off
  // without an error, and the next switch starts from empty preferences.
  test::writeText(prefsPath(), R"({"nudge_opt_in":tru)");
  EXPECT_EQ(run("nudge", {}), "veze: budget nudges are OFF (run `veze nudge on` to enable).\n");
  run("nudge", {"on"});
  EXPECT_EQ(prefsBytes(), R"({"nudge_opt_in":true})");
}

TEST_F(SwitchesTest, AnUnknownArgumentFailsQuotedAndChangesNothing) {
  test::writeText(prefsPath(), R"({"gate_opt_in":true})");
  // The argument is quoted with escapes, so a quote mark or line break inside it is shown as \" or
  // \n and the message stays on one line.
  const struct {
    std::string argument;
    std::string message;
  } cases[] = {
      {"ON", R"(unknown argument "ON" (use on, off, or status))"},
      {"", R"(unknown argument "" (use on, off, or status))"},
      {"o\"n\n", R"(unknown argument "o\"n\n" (use on, off, or status))"},
  };
  for (const auto& c : cases) {
    // Both switches get every argument. A failure is reported through the result alone, and
    // nothing may reach the output stream.
    for (auto* command : {&runNudge, &runGate}) {
      std::ostringstream out;
      auto ran = (*command)({c.argument}, out);
      ASSERT_FALSE(ran);
      EXPECT_EQ(ran.error().message(), c.message);
      EXPECT_EQ(out.str(), "");
    }
  }
  // Checked once after all six failed calls, as none of them may touch the file.
  EXPECT_EQ(prefsBytes(), R"({"gate_opt_in":true})");
}

}  // namespace
}  // namespace veze::budget
