/*
 * Checks how the command lines placed into tool hooks are built. The program path is quoted as one
 * shell word, and a keystore setting is put in front when a bundle file exists in the data folder.
 * Quoting is tested against fixed strings and through a real shell; the prefix is tested by adding
 * and removing the bundle file.
 */
#include "adapters/hook_command.h"

#include <gtest/gtest.h>

#include "adapters/locations.h"
#include "file_util.h"
#include "platform/shell_word.h"
#include "process_runner.h"
#include "temp_env.h"

namespace veze::adapters {
namespace {

TEST(HookCommandTest, ShellWordLeavesPlainPathsBareAndQuotesTheRest) {
  struct Case {
    std::string_view path;
    std::string_view word;
  };
  // Inside single quotes only the quote itself needs care: it closes the string, adds an escaped
  // quote and reopens, so o'brien becomes o'\''brien. An empty path still yields '' so that the
  // argument does not vanish.
  for (const Case& c : {
           Case{"/usr/local/bin/veze", "/usr/local/bin/veze"},
           Case{"/home/a.b-c_d/+x@y%z=1:2,3/veze", "/home/a.b-c_d/+x@y%z=1:2,3/veze"},
           Case{"/opt/My Tools/veze", "'/opt/My Tools/veze'"},
           Case{"/home/o'brien/veze", "'/home/o'\\''brien/veze'"},
           Case{"/tmp/$HOME/veze", "'/tmp/$HOME/veze'"},
           Case{"/tmp/a\"b`c\\d/veze", "'/tmp/a\"b`c\\d/veze'"},
           Case{"", "''"},
       }) {
    EXPECT_EQ(platform::shellWord(c.path), c.word) << c.path;
  }
}

// The quoted word must survive a real shell as exactly one argument.
TEST(HookCommandTest, QuotedPathReachesTheProgramWhole) {
  for (std::string_view path : {"/opt/My Tools/veze", "/home/o'brien/$HOME/`x`/veze", "a\"b\\c;d|e&f"}) {
    // printf repeats its format for extra arguments, so a badly quoted "/opt/My Tools/veze" would
    // print as "/opt/MyTools/veze" and fail the comparison.
    auto run = test::runProcess({"/bin/sh", "-c", "printf '%s' " + platform::shellWord(path)});
    EXPECT_EQ(run.out, path);
  }
}

TEST(HookCommandTest, KeystorePrefixFollowsTheBundleFile) {
  test::TempEnv env;
  const std::string bin = platform::shellWord(vezeBin());
  EXPECT_EQ(hookCommand("claude-code", "PreToolUse"), bin + " emit --event PreToolUse --tool claude-code");
  EXPECT_EQ(telemetryCommand("copilot"), bin + " emit --telemetry --tool copilot");

  // An empty object is enough here, so the prefix does not depend on the file holding a usable
  // bundle.
  test::writeText(env.dataDir() / "bundle.json", "{}");
  EXPECT_EQ(keystoreValue(), "file://");
  EXPECT_EQ(hookCommand("copilot", "Stop"),
            "VEZE_KEYSTORE=file:// " + bin + " emit --event Stop --tool copilot");
  EXPECT_EQ(telemetryCommand("claude-code"),
            "VEZE_KEYSTORE=file:// " + bin + " emit --telemetry --tool claude-code");

  std::filesystem::remove(env.dataDir() / "bundle.json");
  // The file is looked up for each command, so removing it drops the prefix at once.
  EXPECT_EQ(hookCommand("copilot", "Stop"), bin + " emit --event Stop --tool copilot");
}

TEST(HookCommandTest, KeystorePathFallsBackToConfigFolderWithoutLocalAppData) {
  test::TempEnv env;
  EXPECT_EQ(keystorePath(), env.localAppData() / "veze" / "bundle.json");
  // An empty variable counts as unset.
  env.set("LOCALAPPDATA", "");
  EXPECT_EQ(keystorePath(), env.configDir() / "veze" / "bundle.json");
}

}  // namespace
}  // namespace veze::adapters
