/*
 * Checks the mapping from a tool's name to its user-wide instruction file. The fixture points the
 * home and configuration variables into a temporary root, and the expected paths are built from
 * that same root. The cases cover the known names, the fallback for empty variables and the names
 * that yield an empty path.
 */
#include "temper/target_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "temp_env.h"

namespace veze::temper {
namespace {

namespace fs = std::filesystem;

class TargetPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("HOME", home().string());
    env_.set("APPDATA", (env_.root() / "roaming").string());
    env_.set("LOCALAPPDATA", (env_.root() / "local").string());
    env_.set("XDG_CONFIG_HOME", (env_.root() / "config").string());
  }
  fs::path home() const { return env_.root() / "home"; }

  test::TempEnv env_;
};

TEST_F(TargetPathTest, EachToolHasItsUserWideFile) {
  const std::pair<std::string_view, fs::path> expected[] = {
      {"claude-code", home() / ".claude" / "CLAUDE.md"},
      {"codex", home() / "AGENTS.md"},
      {"aider", home() / "AGENTS.md"},
      {"cursor", home() / ".cursor" / "rules" / "vodu-dazade.mdc"},
      {"gemini-cli", home() / ".gemini" / "GEMINI.md"},
      {"opencode", env_.root() / "roaming" / "opencode" / "AGENTS.md"},
      {"copilot", env_.root() / "local" / "github-copilot" / "instructions.md"},
  };
  for (const auto& [tool, path] : expected) EXPECT_EQ(TargetPath(tool), path) << tool;
}

TEST_F(TargetPathTest, EmptyAppDataFallsBackToTheUserConfigDirectory) {
  // An empty value must not serve as a base directory. Both tools then move under XDG_CONFIG_HOME,
  // so opencode goes from roaming/opencode to config/opencode.
  env_.set("APPDATA", "");
  env_.set("LOCALAPPDATA", "");
  EXPECT_EQ(TargetPath("opencode"), env_.root() / "config" / "opencode" / "AGENTS.md");
  EXPECT_EQ(TargetPath("copilot"), env_.root() / "config" / "github-copilot" / "instructions.md");
}

TEST_F(TargetPathTest, OtherToolsHaveNoTarget) {
  // Names match exactly: "Claude-Code" misses the lower-case entry.
  for (std::string_view tool : {"windsurf", "", "Claude-Code"})
    EXPECT_EQ(TargetPath(tool), fs::path()) << tool;
}

}  // namespace
}  // namespace veze::temper
