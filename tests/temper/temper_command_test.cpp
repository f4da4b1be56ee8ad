/*
 * Runs the temper command in a temporary environment and compares its printed text, its returned
 * status and the files it leaves behind. Each test goes through run(), which captures the output
 * of one call, and then inspects the level file and the tools' instruction files. Setting a level
 * writes the level file first and then injects a block for each tool; "off" undoes both. A failure
 * on the level file fails the command, while a failure on one tool's file only prints a warning
 * and lowers the count.
 */
#include "temper/temper_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "temp_env.h"
#include "temper/block.h"
#include "temper/level.h"
#include "temper/target_path.h"

namespace veze::temper {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The order matters: the status tests join one line per tool in this order and compare the whole
// output.
const std::vector<std::string> kTools = {"claude-code", "codex",    "aider",  "cursor",
                                         "gemini-cli",  "opencode", "copilot"};

class TemperCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(platform::makeDirs(project())); }

  fs::path project() const { return env_.root() / "project"; }

  // Runs the command; the status, with everything printed in `out_`.
  Status run(std::vector<std::string> args, bool global = false) {
    // Clears the previous call's text, so a test that runs the command several times sees only the
    // last output.
    out_.str("");
    return runTemperCommand(args, global, project(), out_);
  }

  std::string statusLine(const std::string& tool, bool active) const {
    auto path = TargetPath(tool);
    // Pads the name to 16 columns: "claude-code" has 11 characters and gets 5 spaces. The
    // subtraction is unsigned, so a name longer than 16 would wrap round to a huge count.
    return "  " + tool + std::string(16 - tool.size(), ' ') + " " +
           (active ? "  ✓ active" : "  ✗ not injected") + "  (" + path->string() + ")\n";
  }

  test::TempEnv env_;
  std::ostringstream out_;
};

// No argument and "status" give the same kind of report. With no level file the level reads as
// full, and the scope shown follows the global flag.
TEST_F(TemperCommandTest, StatusOnAFreshMachine) {
  ASSERT_TRUE(run({}));
  std::string expected = "Temper level: full  [scope: project]\n\n";
  for (const std::string& tool : kTools) expected += statusLine(tool, false);
  expected += "  No adapters carry the Temper block. Run `veze temper full` to inject.\n";
  EXPECT_EQ(out_.str(), expected);

  ASSERT_TRUE(run({"status"}, true));
  EXPECT_THAT(out_.str(), ::testing::StartsWith("Temper level: full  [scope: global]\n\n"));
}

TEST_F(TemperCommandTest, SetWritesTheProjectLevelAndInjectsEveryTool) {
  ASSERT_TRUE(run({"full"}));
  EXPECT_EQ(out_.str(),
            "Temper set to \"full\" [project]. Block injected into 7 adapter(s).\n"
            "  Re-start your AI tool for the new level to take effect.\n");
  EXPECT_EQ(platform::readFile(project() / ".veze" / "temper"), "full\n");
  // The count of 7 is of tools, not files: codex and aider resolve to the same path, so six files
  // are written.
  for (const std::string& tool : kTools) EXPECT_EQ(HasBlock(*TargetPath(tool)), true) << tool;
  // codex and aider share one file, which holds one block.
  EXPECT_EQ(platform::readFile(*TargetPath("codex")), blockText(Level::kFull));

  ASSERT_TRUE(run({"status"}));
  std::string expected = "Temper level: full  [scope: project]\n\n";
  for (const std::string& tool : kTools) expected += statusLine(tool, true);
  EXPECT_EQ(out_.str(), expected);
}

TEST_F(TemperCommandTest, GlobalLevelLeavesTheProjectLevelInForce) {
  ASSERT_TRUE(run({"basic"}));
  ASSERT_TRUE(run({"ultra"}, true));
  EXPECT_THAT(out_.str(), HasSubstr("Temper set to \"ultra\" [global]. Block injected into 7 adapter(s).\n"));
  EXPECT_EQ(platform::readFile(globalTemperPath()), "ultra\n");
  EXPECT_EQ(platform::readFile(project() / ".veze" / "temper"), "basic\n");
  // Asked without the global flag, status reports basic: the project's level wins over the later
  // global ultra.
  ASSERT_TRUE(run({}));
  EXPECT_THAT(out_.str(), ::testing::StartsWith("Temper level: basic  [scope: project]\n"));
}

TEST_F(TemperCommandTest, OffCountsEveryToolAndSucceedsWithoutALevelFile) {
  ASSERT_TRUE(run({"off"}));
  EXPECT_EQ(out_.str(), "Temper disabled [project]. Block removed from 7 adapter(s).\n");

  // The user's own text must come through an inject and a removal unchanged. The codex file, which
  // held nothing but the block, is deleted instead of being left empty.
  const fs::path claude = *TargetPath("claude-code");
  ASSERT_TRUE(platform::makeDirs(claude.parent_path()));
  ASSERT_TRUE(platform::writeFile(claude, "# mine\n", 0644));
  ASSERT_TRUE(run({"full"}, true));
  ASSERT_TRUE(run({"off"}, true));
  EXPECT_EQ(out_.str(), "Temper disabled [global]. Block removed from 7 adapter(s).\n");
  EXPECT_FALSE(platform::fileExists(globalTemperPath()));
  EXPECT_EQ(platform::readFile(claude), "# mine\n");
  EXPECT_FALSE(platform::fileExists(*TargetPath("codex")));
}

TEST_F(TemperCommandTest, PerToolProblemsBecomeWarnings) {
  // A folder where claude-code's file belongs cannot be read.
  const fs::path claude = *TargetPath("claude-code");
  ASSERT_TRUE(platform::makeDirs(claude));

  // One unreadable file out of seven leaves 6 in the count, and the command still succeeds.
  ASSERT_TRUE(run({"ultra"}));
  EXPECT_THAT(out_.str(), ::testing::StartsWith("  warning: could not inject into claude-code (" +
                                                claude.string() + "): read " + claude.string() + ": "));
  EXPECT_THAT(out_.str(), HasSubstr("Block injected into 6 adapter(s).\n"));

  ASSERT_TRUE(run({"off"}));
  EXPECT_THAT(out_.str(), ::testing::StartsWith("  warning: could not remove from claude-code (" +
                                                claude.string() + "): read "));
  EXPECT_THAT(out_.str(), HasSubstr("Block removed from 6 adapter(s).\n"));

  // Status skips a tool whose file cannot be read.
  ASSERT_TRUE(run({}));
  EXPECT_THAT(out_.str(), ::testing::Not(HasSubstr("claude-code")));
}

TEST_F(TemperCommandTest, LevelFileErrorsFailTheCommand) {
  // With a plain file at .veze, no level file can be created beneath it. The empty output and the
  // absent claude-code file show that the command stops before it injects anything.
  ASSERT_TRUE(platform::writeFile(project() / ".veze", "a file where the folder belongs"));
  auto set = run({"full"});
  ASSERT_FALSE(set);
  EXPECT_THAT(set.error().message(), ::testing::StartsWith("write level: "));
  EXPECT_EQ(out_.str(), "");
  EXPECT_FALSE(platform::fileExists(*TargetPath("claude-code")));  // nothing injected

  ASSERT_TRUE(platform::removeFile(project() / ".veze"));
  // The child folder keeps temper from being empty, so even a removal that accepts empty folders
  // fails here.
  ASSERT_TRUE(platform::makeDirs(project() / ".veze" / "temper" / "stuck"));  // a folder cannot be unlinked
  auto off = run({"off"});
  ASSERT_FALSE(off);
  EXPECT_THAT(off.error().message(), ::testing::StartsWith("clear level: "));
}

TEST_F(TemperCommandTest, UnknownArgumentsAreRefusedExactly) {
  auto result = run({"Full"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "unknown level or subcommand \"Full\" — use: status, basic, full, ultra, off");
  // An empty argument is an unknown word, unlike an absent one, which shows the status.
  result = run({""});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "unknown level or subcommand \"\" — use: status, basic, full, ultra, off");
}

}  // namespace
}  // namespace veze::temper
