// The JetBrains, PowerShell, Aider and Codex adapters against real files in
// a temporary home: where they write, what they leave alone, and that the
// tools' parsers accept the result.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "adapters/registry.h"
#include "adapters/text/blocks.h"
#include "external_tool.h"
#include "file_util.h"
#include "temp_env.h"

namespace veze::adapters {
namespace {

namespace fs = std::filesystem;
using test::readText;
using test::writeText;

// GoogleTest builds a new fixture for each test, so each one starts with its own TempEnv and sees
// no files from another. The id given to adapter() must be a registered one, because the lookup
// result is dereferenced unchecked.
class TextAdaptersTest : public ::testing::Test {
 protected:
  const Adapter& adapter(std::string_view id) { return **Get(id); }
  fs::path home() const { return env_.home(); }
  fs::path jetBrains() const { return home() / ".config" / "JetBrains"; }

  test::TempEnv env_;
};

// Having nowhere to write counts as success for Install, so only Verify tells the two outcomes
// apart: it reports kNotVerified until a file has been written.
TEST_F(TextAdaptersTest, JetBrainsWithoutIdeFoldersWritesNothing) {
  const Adapter& jetbrains = adapter("jetbrains");
  ASSERT_TRUE(jetbrains.Install());
  EXPECT_FALSE(fs::exists(jetBrains()));
  EXPECT_TRUE(jetbrains.Verify().error().is(ErrorKind::kNotVerified));

  // The JetBrains folder alone: the fallback file beside the IDE folders.
  fs::create_directories(jetBrains());
  ASSERT_TRUE(jetbrains.Install());
  // The exact size pins the whole generated document, so a change to its text has to update this
  // number. A new mcp.xml inside an IDE folder is expected to have the same length.
  EXPECT_EQ(readText(jetBrains() / "vezi-vov.xml").size(), 464u);
  EXPECT_TRUE(jetbrains.Verify());
}

TEST_F(TextAdaptersTest, JetBrainsWritesEveryIdeAndUninstallKeepsUserContent) {
  const Adapter& jetbrains = adapter("jetbrains");
  const std::string userOptions = "<application>\n  <component name=\"Other\" />\n</application>\n";
  // The two IDE folders take different paths: IntelliJ already has an mcp.xml the block must be
  // merged into, while PyCharm has only an empty options folder, so its file is created from
  // nothing.
  writeText(jetBrains() / "IntelliJIdea2024.3" / "options" / "mcp.xml", userOptions);
  fs::create_directories(jetBrains() / "PyCharm2024.3" / "options");

  ASSERT_TRUE(jetbrains.Install());
  ASSERT_TRUE(jetbrains.Install());  // a second run changes nothing
  fs::path first = jetBrains() / "IntelliJIdea2024.3" / "options" / "mcp.xml";
  fs::path second = jetBrains() / "PyCharm2024.3" / "options" / "mcp.xml";
  EXPECT_THAT(readText(first), ::testing::HasSubstr("<component name=\"Other\" />"));
  EXPECT_THAT(readText(first), ::testing::HasSubstr("McpServersManager"));
  EXPECT_EQ(readText(second).size(), 464u);
  EXPECT_TRUE(jetbrains.Verify());

  ASSERT_TRUE(jetbrains.Uninstall());
  // Byte-for-byte equality means the removal also takes back any whitespace the insertion added,
  // even after two installs.
  EXPECT_EQ(readText(first), userOptions);
  EXPECT_FALSE(fs::exists(second));  // it held only the block
  EXPECT_TRUE(jetbrains.Verify().error().is(ErrorKind::kNotVerified));
}

// Success from Install does not mean that each IDE was written. AndroidStudio has no options
// folder, and WebStorm gets no mcp.xml although it has one.
TEST_F(TextAdaptersTest, JetBrainsFirstIdeWithoutOptionsStopsInstall) {
  fs::create_directories(jetBrains() / "AndroidStudio");
  fs::create_directories(jetBrains() / "WebStorm2024.3" / "options");
  ASSERT_TRUE(adapter("jetbrains").Install());
  EXPECT_FALSE(fs::exists(jetBrains() / "WebStorm2024.3" / "options" / "mcp.xml"));
}

TEST_F(TextAdaptersTest, JetBrainsRefusesAForeignDocument) {
  fs::path file = jetBrains() / "Rider" / "options" / "mcp.xml";
  writeText(file, "<project version=\"4\" />\n");
  auto installed = adapter("jetbrains").Install();
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message(),
            file.string() + ": holds no <application> element; the veze block was not added");
  EXPECT_EQ(readText(file), "<project version=\"4\" />\n");
}

TEST_F(TextAdaptersTest, PowerShellProfileFromVariableOrConfigFolder) {
  const Adapter& powershell = adapter("powershell");
  fs::path profile = env_.root() / "profile.ps1";
  env_.set("VEZE_PWSH_PROFILE", profile.string());
  // The profile ends without a newline, so Install has to finish that line before adding a blank
  // one and its block. Otherwise the opening marker would be glued to the user's command. The
  // second Install must find the markers and leave a single block.
  writeText(profile, "Import-Module posh-git");
  ASSERT_TRUE(powershell.Install());
  ASSERT_TRUE(powershell.Install());
  EXPECT_EQ(
      readText(profile),
      "Import-Module posh-git\n\n# >>> zedo-ro >>>\nfunction vezi-vov { npx -y vezi-vov@latest @args }\n"
      "# <<< zedo-ro <<<\n");
  EXPECT_TRUE(powershell.Verify().error().is(ErrorKind::kNotVerified));
  ASSERT_TRUE(powershell.Uninstall());
  // Only the block goes: the line end and blank line that Install put before it stay, so the
  // profile ends up two newlines longer than it began.
  EXPECT_EQ(readText(profile), "Import-Module posh-git\n\n");

  // Unset, the profile is where PowerShell looks outside Windows.
  env_.unset("VEZE_PWSH_PROFILE");
  ASSERT_TRUE(powershell.Install());
  EXPECT_TRUE(fs::exists(env_.configDir() / "powershell" / "Microsoft.PowerShell_profile.ps1"));
}

TEST_F(TextAdaptersTest, AiderKeepsTheRestOfAgentsMdThroughALink) {
  const Adapter& aider = adapter("aider");
  fs::path real = env_.root() / "dotfiles" / "AGENTS.md";
  writeText(real, "# House rules\n");
  // Mode 0600 and the link make a careless rewrite visible. Replacing the file with a fresh one
  // could loosen its mode, and renaming a new file onto the path in the home folder would turn the
  // link into a plain file and leave the real one stale.
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(real, home() / "AGENTS.md");

  EXPECT_TRUE(aider.Verify().error().is(ErrorKind::kNotVerified));
  ASSERT_TRUE(aider.Install());
  EXPECT_TRUE(fs::is_symlink(home() / "AGENTS.md"));
  EXPECT_EQ(test::modeOf(real), 0600u);
  EXPECT_THAT(readText(real), ::testing::StartsWith("# House rules\n\n<!-- _veze_managed_begin -->\n"));
  EXPECT_TRUE(aider.Verify());

  ASSERT_TRUE(aider.Uninstall());
  // The blank line that set the block apart remains after removal, as it does in the PowerShell
  // profile.
  EXPECT_EQ(readText(real), "# House rules\n\n");
  EXPECT_TRUE(fs::is_symlink(home() / "AGENTS.md"));
}

TEST_F(TextAdaptersTest, UnreadableFilesFailWithoutWriting) {
  struct Case {
    std::string id;
    fs::path file;
  };
  const Case cases[] = {
      {"aider", home() / "AGENTS.md"},
      {"codex", home() / ".codex" / "config.yaml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // A folder cannot be read as a file even by root, whereas removed permission bits would not
    // stop root, so the failure does not depend on who runs the tests.
    fs::create_directories(c.file);  // a folder where the file should be
    EXPECT_FALSE(adapter(c.id).Install());
    EXPECT_FALSE(adapter(c.id).Uninstall());
    EXPECT_TRUE(adapter(c.id).Verify().error().is(ErrorKind::kNotVerified));
    EXPECT_TRUE(fs::is_empty(c.file));
  }
}

TEST_F(TextAdaptersTest, CodexEntryParsesAsYaml) {
  VEZE_REQUIRE_PROGRAM("python3");
  fs::path config = home() / ".codex" / "config.yaml";
  // The file already has an mcpServers map, and the new entry has to join it. A second mcpServers
  // key would replace the first when PyYAML loads the file, and the check for the other server
  // would then fail.
  writeText(config, "model: o3\nmcpServers:\n  other:\n    command: uvx\n");
  ASSERT_TRUE(adapter("codex").Install());
  EXPECT_TRUE(adapter("codex").Verify());

  // Exit code 77 is kept for a missing yaml module, so that case skips the test. A failed assert
  // ends Python with 1 and puts the loaded document in the error output shown with the failure.
  const std::string check =
      "import sys\n"
      "try:\n    import yaml\nexcept ImportError:\n    sys.exit(77)\n"
      "doc = yaml.safe_load(open(sys.argv[1]))\n"
      "assert doc['mcpServers']['veze'] == {'command': 'npx', 'args': ['-y', 'vezi-vov@latest']}, doc\n"
      "assert doc['mcpServers']['other'] == {'command': 'uvx'}, doc\n";
  test::RunResult result = test::runProcess({"python3", "-c", check, config.string()});
  if (result.exitCode == 77) GTEST_SKIP() << "python3 has no yaml module (python3-yaml); check skipped";
  EXPECT_EQ(result.exitCode, 0) << result.err;

  ASSERT_TRUE(adapter("codex").Uninstall());
  EXPECT_EQ(readText(config), "model: o3\nmcpServers:\n  other:\n    command: uvx\n");
}

TEST_F(TextAdaptersTest, JetBrainsFilesParseAsXml) {
  VEZE_REQUIRE_PROGRAM("xmllint");
  // A has an existing document with a nested component and no newline at its end, and B has no
  // file yet, so both the merged and the newly created XML go through the parser.
  writeText(jetBrains() / "A" / "options" / "mcp.xml",
            "<application>\n  <component name=\"Other\"><option name=\"k\" value=\"v\"/></component>\n"
            "</application>");
  fs::create_directories(jetBrains() / "B" / "options");
  ASSERT_TRUE(adapter("jetbrains").Install());
  for (std::string_view ide : {"A", "B"}) {
    EXPECT_TRUE(
        test::runsCleanly({"xmllint", "--noout", (jetBrains() / ide / "options" / "mcp.xml").string()}));
  }
}

}  // namespace
}  // namespace veze::adapters
