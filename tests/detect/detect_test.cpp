/*
 * Checks which developer tools are reported as found on a machine, using a temporary home, config
 * folder and PATH. Tests create folders or small programs there and then compare the ids that
 * All() marks as found. PowerShell is found even on the bare setup, so it ends every expected
 * list. The later tests take the helpers beneath the rules one at a time: the PATH search, the
 * check for plain paths and patterns, and the pattern built for VS Code extensions. Every call
 * looks at the disk and environment as they are at that moment, so a test can change them between
 * two checks.
 */
#include "detect/detect.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "file_util.h"
#include "temp_env.h"

namespace veze::detect {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class DetectTest : public ::testing::Test {
 protected:
  DetectTest() {
    fs::create_directories(bin());
    // PATH is replaced, not extended, so that tools really installed on the machine running the
    // tests cannot show up as found.
    env_.set("PATH", bin().string());
  }

  fs::path bin() const { return env_.root() / "bin"; }

  void addProgram(const std::string& name, fs::perms perms = fs::perms::owner_all) {
    test::writeText(bin() / name, "#!/bin/sh\n");
    // The mode is set after writing and replaces whatever the new file got by default, so the
    // permission bits are exactly those the test asked for.
    fs::permissions(bin() / name, perms);
  }

  // Keeps the order of All(), so the ElementsAre checks prove the order of the found tools as well
  // as which ones they are.
  std::vector<std::string> foundIds() const {
    std::vector<std::string> ids;
    for (const Tool& tool : All()) {
      if (tool.found) ids.push_back(tool.id);
    }
    return ids;
  }

  test::TempEnv env_;
};

TEST_F(DetectTest, BareMachineListsEveryToolInOrderWithOnlyPowerShellFound) {
  std::vector<std::string> ids;
  for (const Tool& tool : All()) ids.push_back(tool.id);
  EXPECT_THAT(ids, ElementsAreArray({"claude-code", "cursor", "opencode", "copilot",        "cline",
                                     "roo",         "codex",  "warp",     "vscode",         "jetbrains",
                                     "windsurf",    "neovim", "zed",      "continue",       "aider",
                                     "gemini-cli",  "kiro",   "trae",     "plandex",        "amp",
                                     "pearai",      "aide",   "void",     "claude-desktop", "supermaven",
                                     "cody",        "qodo",   "tabnine",  "powershell"}));
  EXPECT_THAT(foundIds(), ElementsAre("powershell"));

  // Index 13 is "continue" in the list above, counting from 0. Its display name differs from its
  // id, and its tier differs from that of the first tool.
  Tool continueTool = All()[13];
  EXPECT_EQ(continueTool.name, "Continue.dev");
  EXPECT_EQ(tierName(continueTool.tier), "core");
  EXPECT_EQ(tierName(All()[0].tier), "full");
}

// Each rule, arranged alone, finds its own tool and no other.
TEST_F(DetectTest, EveryRuleFindsItsToolAlone) {
  // Says where a case's path is created: under home, under the config folder, as a program on
  // PATH, or as a VS Code extension folder. A tool with several rules has one row for each, so
  // every rule has to work without help from the others.
  enum Where { kHome, kConfig, kProgram, kExtension };
  struct Case {
    std::string id;
    Where where;
    std::string path;
  };
  const Case cases[] = {
      {"claude-code", kHome, ".claude"},
      {"cursor", kProgram, "cursor"},
      {"opencode", kProgram, "opencode"},
      {"opencode", kHome, ".opencode"},
      {"copilot", kExtension, "github.copilot-1.250.0"},
      {"copilot", kExtension, "github.copilot-chat-0.22.4"},  // prefix match
      {"copilot", kHome, ".copilot"},
      {"copilot", kHome, ".config/github-copilot"},
      {"cline", kExtension, "saoudrizwan.claude-dev-3.1.0"},
      {"roo", kHome, ".roo"},
      {"codex", kProgram, "codex"},
      {"warp", kProgram, "warp"},
      {"vscode", kProgram, "code"},
      {"jetbrains", kHome, "Library/Application Support/JetBrains"},
      {"jetbrains", kHome, ".config/JetBrains"},
      {"windsurf", kProgram, "windsurf"},
      {"neovim", kProgram, "nvim"},
      {"neovim", kConfig, "nvim"},
      {"zed", kProgram, "zed"},
      {"continue", kExtension, "continue.continue-0.9.0"},
      {"aider", kProgram, "aider"},
      {"gemini-cli", kHome, ".gemini"},
      {"kiro", kHome, ".kiro"},
      {"trae", kHome, ".trae"},
      {"plandex", kProgram, "plandex"},
      {"plandex", kHome, ".plandex"},
      {"amp", kConfig, "amp"},
      {"pearai", kHome, "Library/Application Support/PearAI"},
      {"pearai", kConfig, "PearAI"},
      {"aide", kHome, "Library/Application Support/Aide"},
      {"aide", kConfig, "Aide"},
      {"void", kHome, "Library/Application Support/Void"},
      {"void", kConfig, "Void"},
      {"claude-desktop", kHome, "Library/Application Support/Claude"},
      {"claude-desktop", kConfig, "Claude"},
      {"supermaven", kHome, ".supermaven"},
      {"supermaven", kConfig, "supermaven"},
      {"cody", kHome, ".sourcegraph/cody"},
      {"cody", kConfig, "sourcegraph/cody"},
      {"qodo", kHome, ".qodo"},
      {"qodo", kConfig, "qodo"},
      {"tabnine", kHome, ".tabnine"},
      {"tabnine", kConfig, "tabnine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Wipes what the previous case left behind, or its tool would be found again and break the
    // exact match below. Home goes first: should the config folder lie inside it, that folder is
    // created again on the next turn.
    for (const fs::path& folder : {env_.home(), env_.configDir(), bin()}) {
      fs::remove_all(folder);
      fs::create_directories(folder);
    }
    switch (c.where) {
      case kHome:
        fs::create_directories(env_.home() / c.path);
        break;
      case kConfig:
        fs::create_directories(env_.configDir() / c.path);
        break;
      case kProgram:
        addProgram(c.path);
        break;
      case kExtension:
        // An empty folder is enough. The rule goes by the folder's name and does not need the
        // extension's files.
        fs::create_directories(env_.home() / ".vscode" / "extensions" / c.path);
        break;
    }
    EXPECT_THAT(foundIds(), ElementsAre(c.id, "powershell"));
  }
}

TEST_F(DetectTest, ConfigFolderFollowsXdgExceptForJetBrains) {
  fs::path xdg = env_.root() / "xdg";
  env_.set("XDG_CONFIG_HOME", xdg.string());
  fs::create_directories(xdg / "nvim");
  // This folder must not count: JetBrains is looked for in ".config" under home, wherever
  // XDG_CONFIG_HOME points. Neovim, arranged beside it, shows that the variable itself is
  // honoured.
  fs::create_directories(xdg / "JetBrains");
  EXPECT_THAT(foundIds(), ElementsAre("neovim", "powershell"));

  // Unset or empty, the config folder is home ".config".
  env_.set("XDG_CONFIG_HOME", "");
  // The nvim folder from above is still on disk. That neovim drops out of the result shows the old
  // location is no longer searched.
  fs::create_directories(env_.home() / ".config" / "amp");
  EXPECT_THAT(foundIds(), ElementsAre("amp", "powershell"));
}

TEST_F(DetectTest, OnPathWantsAnExecutableFileInAnAbsoluteFolder) {
  addProgram("runnable");
  addProgram("plain", fs::perms::owner_read | fs::perms::owner_write);
  // The owner may not execute this file, only the group may, yet it counts as found: any execute
  // bit will do, not just the owner's.
  addProgram("groupOnly", fs::perms::owner_read | fs::perms::group_exec);
  fs::create_directories(bin() / "folder");
  // Links are followed, and the target decides: "linked" leads to a runnable file and is found,
  // while "dangling" leads nowhere and is not.
  fs::create_symlink(bin() / "runnable", bin() / "linked");
  fs::create_symlink(bin() / "gone", bin() / "dangling");

  EXPECT_TRUE(onPath("runnable"));
  EXPECT_TRUE(onPath("groupOnly"));
  EXPECT_TRUE(onPath("linked"));
  EXPECT_FALSE(onPath("plain"));
  EXPECT_FALSE(onPath("folder"));
  EXPECT_FALSE(onPath("dangling"));
  EXPECT_FALSE(onPath("absent"));
  // An empty name joined to a PATH folder would name the folder itself, so it must not count as a
  // program.
  EXPECT_FALSE(onPath(""));

  // Later folders are searched; empty and relative entries are not.
  fs::path second = env_.root() / "second";
  fs::create_directories(second);
  test::writeText(second / "later", "");
  fs::permissions(second / "later", fs::perms::owner_all);
  // The leading "::" gives two empty entries, and a folder that does not exist comes next. The
  // search has to get past all three to reach the last one.
  env_.set("PATH", "::" + (env_.root() / "missing").string() + ":" + second.string());
  EXPECT_TRUE(onPath("later"));
  // Moving into the program folder makes the test mean something: "." and the empty entry after
  // the last colon would both find "runnable" here if they were taken as the current folder.
  fs::current_path(bin());
  env_.set("PATH", ".:bin:");
  EXPECT_FALSE(onPath("runnable"));
  fs::current_path(env_.root());
}

TEST_F(DetectTest, AnyExistsTakesPlainPathsAndPatterns) {
  test::writeText(env_.root() / "present" / "file", "");
  fs::path present = env_.root() / "present";
  fs::path absent = env_.root() / "absent";
  EXPECT_FALSE(anyExists({}));
  // A pattern below a missing folder is simply no match, not an error.
  EXPECT_FALSE(anyExists({absent, absent / "*"}));
  EXPECT_TRUE(anyExists({absent, present / "file"}));
  EXPECT_TRUE(anyExists({absent, present / "f?le"}));
  EXPECT_TRUE(anyExists({present / "[f]ile"}));
  EXPECT_FALSE(anyExists({present / "[file"}));  // malformed: no match
  // A folder whose own name holds "[" is probed as a pattern.
  fs::create_directories(env_.root() / "odd[name");
  // The folder exists, but "[name" opens a character class that is never closed. The pattern is
  // therefore malformed and matches nothing, not even the folder with exactly that name.
  EXPECT_FALSE(anyExists({env_.root() / "odd[name"}));
}

TEST_F(DetectTest, VsCodeExtensionIsAPrefixPatternUnderHome) {
  // The star follows the id directly, with no dash between, so "github.copilot" also covers
  // "github.copilot-chat-0.22.4". Only the path is compared; nothing has to exist on disk.
  EXPECT_EQ(vsCodeExtension("github.copilot"), env_.home() / ".vscode" / "extensions" / "github.copilot*");
}

}  // namespace
}  // namespace veze::detect
