/*
 * Exercises the operations that work across adapters: the one-line connection status, installing
 * everything, reconciling with the tools found on the machine, and the refresh run after an
 * update. Tests shape a temporary home with folders and deliberately broken config files, then
 * check the result lists, the printed lines and the files on disk. Reconciling additionally needs
 * a stored bundle, which the fixture writes on request. The update tests start a real child
 * process and read its outcome from the error stream.
 */
#include "adapters/connect.h"

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

#include "adapters/registry.h"
#include "adapters/repair.h"
#include "file_util.h"
#include "keychain/bundle.h"
#include "temp_env.h"

namespace veze::adapters {
namespace {

using test::readText;
using test::writeText;

class ConnectTest : public ::testing::Test {
 protected:
  // Supplies the credentials that ReconcileAdapters asks for. Tests call it before reconciling;
  // the one that leaves it out expects kNoCredentials.
  void storeBundle() {
    keychain::Bundle bundle{.userId = "user-1",
                            .deviceHash = std::string(64, 'a'),
                            .sessionKeyHex = std::string(64, 'b'),
                            .issuedAtUnix = 1};
    writeText(env_.dataDir() / "bundle.json", *keychain::encodeBundle(bundle));
  }

  test::TempEnv env_;
};

TEST_F(ConnectTest, StatusLineFormats) {
  ASSERT_TRUE((*Get("claude-code"))->Install());
  ASSERT_TRUE((*Get("cursor"))->Install());
  EXPECT_EQ(connectStatusLine("claude-code"), "connected: claude-code (capturing \u00b7 Rail 1 hooks)");
  EXPECT_EQ(
      connectStatusLine("cursor"),
      "connected: cursor (mcp-only \u00b7 Rail 4 MCP tool call; telemetry only if the model calls VEZE)");
  std::filesystem::create_directories(env_.home() / ".config/JetBrains/IntelliJIdea2024.1/options");
  ASSERT_TRUE((*Get("jetbrains"))->Install());
  EXPECT_EQ(connectStatusLine("jetbrains"),
            "connected: jetbrains (needs-config \u00b7 no passive rail; no passive telemetry)");
  // Neither windsurf nor vscode has been installed in this home, so both are known ids that fail
  // verification.
  EXPECT_EQ(connectStatusLine("windsurf"), "not-verified: windsurf (adapter not verified)");
  EXPECT_EQ(connectStatusLine("vscode"), "not-verified: vscode (adapter not verified)");
  // Ids are matched case-sensitively: "Cursor" is unknown although "cursor" was connected above.
  EXPECT_EQ(connectStatusLine("Cursor"), "not-found: Cursor (unknown adapter)");
  // Valid JSON of the wrong kind. The adapter's error text must appear inside the parentheses in
  // place of the generic message.
  writeText(env_.home() / ".claude/settings.json", "[]");
  EXPECT_EQ(
      connectStatusLine("claude-code"),
      "not-verified: claude-code (settings.json parse: json: cannot unmarshal array into Go value of type "
      "map[string]interface {})");
}

TEST_F(ConnectTest, InstallAllGoesOnPastFailures) {
  writeText(env_.home() / ".cursor/mcp.json", "{,}");
  std::ostringstream out;
  InstallAllResult result = installAllAdapters(out);
  // Every registered adapter ends up either connected or failed, so none is dropped or counted
  // twice when an earlier one goes wrong.
  EXPECT_EQ(result.connected + result.failed.size(), registry().size());
  EXPECT_NE(
      out.str().find("  \u2717 cursor: invalid character ',' looking for beginning of object key string\n"),
      std::string::npos);
  // A successful Install is not enough: vscode writes its file but does not verify, so it is
  // listed under failed.
  EXPECT_NE(out.str().find("  \u2717 vscode: installed but not verified (adapter not verified)\n"),
            std::string::npos);
  EXPECT_NE(out.str().find("  \u2713 claude-code (streaming)\n"), std::string::npos);
  EXPECT_NE(out.str().find("  \u2713 tabnine (silent)\n"), std::string::npos);
  for (std::string_view id : {"cursor", "vscode", "zed"}) {
    EXPECT_NE(std::ranges::find(result.failed, id), result.failed.end()) << id;
  }
  EXPECT_TRUE(std::filesystem::exists(env_.home() / ".tabnine/mcp.json"));
  // The unparsable file must come through byte for byte, so the user can still repair it.
  EXPECT_EQ(readText(env_.home() / ".cursor/mcp.json"), "{,}");
  EXPECT_EQ(formatIdList({"a", "b"}), "[a b]");
  EXPECT_EQ(formatIdList({}), "[]");
}

TEST_F(ConnectTest, ReconcileNeedsCredentialsBeforeTouchingAnything) {
  // The folder would make claude-code a candidate, so the missing settings.json below shows that
  // the credential check comes before any install.
  std::filesystem::create_directory(env_.home() / ".claude");
  std::ostringstream out;
  ReconcileResult result = ReconcileAdapters(out);
  ASSERT_TRUE(result.error);
  EXPECT_TRUE(result.error->is(ErrorKind::kNoCredentials));
  EXPECT_TRUE(result.installed.empty());
  EXPECT_EQ(out.str(), "");
  EXPECT_FALSE(std::filesystem::exists(env_.home() / ".claude/settings.json"));
}

TEST_F(ConnectTest, ReconcileOnABareMachineInstallsOnlyPowerShell) {
  storeBundle();
  // Points PATH into the test's own root, so that programs installed on the host cannot be
  // detected and change the list of installed adapters.
  env_.set("PATH", (env_.root() / "empty-path").string());
  std::ostringstream out;
  ReconcileResult result = ReconcileAdapters(out);
  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.installed, std::vector<std::string>{"powershell"});
  EXPECT_EQ(out.str(), "  \u2713 Windows PowerShell\n");
}

TEST_F(ConnectTest, ReconcileInstallsDetectedToolsAndKeepsTheFirstError) {
  storeBundle();
  env_.set("PATH", (env_.root() / "empty-path").string());
  // Three detected tools with different outcomes: claude-code has malformed JSON, gemini-cli has
  // just an empty folder and succeeds, and kiro has an array where an object is needed. Both
  // failures are printed, but the result keeps the first, from claude-code.
  writeText(env_.home() / ".claude/settings.json", "{oops");
  std::filesystem::create_directories(env_.home() / ".gemini");
  writeText(env_.home() / ".kiro/settings/mcp.json", "[]");
  std::ostringstream out;
  ReconcileResult result = ReconcileAdapters(out);

  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->message(),
            "settings.json parse: invalid character 'o' looking for beginning of object key string");
  EXPECT_NE(std::ranges::find(result.installed, "gemini-cli"), result.installed.end());
  EXPECT_EQ(std::ranges::find(result.installed, "claude-code"), result.installed.end());
  // Nothing in this home points to cursor, so it is skipped instead of being installed for a tool
  // that is not there.
  EXPECT_EQ(std::ranges::find(result.installed, "cursor"), result.installed.end());
  const std::string text = out.str();
  EXPECT_TRUE(text.starts_with(
      "  adapter claude-code: settings.json parse: invalid character 'o' looking for beginning of object key "
      "string\n"))
      << text;
  EXPECT_NE(text.find("  \u2713 Gemini CLI\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  adapter kiro: json: cannot unmarshal array"), std::string::npos) << text;
  EXPECT_TRUE(std::filesystem::exists(env_.home() / ".gemini/settings.json"));
}

// A program that ends with status 1 whatever it is asked.
std::filesystem::path failingProgram(test::TempEnv& env) {
#ifdef _WIN32
  // The stub answers its first argument, "_post-update-repair", with that
  // name's ".rc" file beside it.
  const auto exe = env.root() / "failing.exe";
  // Copied into the test's root because the stub looks for its answer files beside itself.
  std::filesystem::copy_file(VEZE_STUB_TOOL, exe);
  writeText(env.root() / "failing.key", "1");
  writeText(env.root() / "_post-update-repair.rc", "1");
  return exe;
#else
  (void)env;
  return "/bin/false";
#endif
}

TEST_F(ConnectTest, PostUpdateRepairReportsAChildThatFails) {
  std::ostringstream err;
  runPostUpdateRepair(failingProgram(env_), err);
  EXPECT_EQ(err.str(), "veze: adapter refresh warning: exit status 1\n");
  err.str("");
  // A program that cannot be started has no exit status, and the reason may differ by system, so
  // just the prefix is compared.
  runPostUpdateRepair(env_.root() / "missing-veze", err);
  EXPECT_TRUE(err.str().starts_with("veze: adapter refresh warning: ")) << err.str();
}

TEST_F(ConnectTest, PostUpdateRepairRunsTheExecutableAtThePath) {
  std::ostringstream err;
  runPostUpdateRepair(VEZE_BINARY, err);
  EXPECT_TRUE(err.str().starts_with("veze: refreshing tool adapters...\n  ")) << err.str();
  // vscode and zed never verify, so the run always ends with failures.
  EXPECT_NE(err.str().find("\nveze: adapter refresh completed with failures: [vscode zed"), std::string::npos)
      << err.str();
  EXPECT_TRUE(err.str().ends_with("]\n")) << err.str();
  // The file appears in the temporary home, which shows that the child process works in the test's
  // environment.
  EXPECT_TRUE(std::filesystem::exists(env_.home() / ".claude/settings.json"));
}

}  // namespace
}  // namespace veze::adapters
