// The text edits behind the JetBrains, PowerShell, Aider and Codex
// adapters, on the texts users really have.
#include "adapters/text/blocks.h"

#include <gtest/gtest.h>

namespace veze::adapters::text {
namespace {

constexpr std::string_view kSite = "https://veze.localhost";

const std::string kPowerShellBlock =
    "\n# >>> zedo-ro >>>\nfunction vezi-vov { npx -y vezi-vov@latest @args }\n# <<< zedo-ro <<<\n";
const std::string kCodexEntry =
    "  veze: # _veze_managed\n    command: npx\n    args:\n      - \"-y\"\n      - vezi-vov@latest\n";

TEST(PowerShellBlockTest, InstallAppendsOnceAndUninstallCutsTheBlock) {
  EXPECT_EQ(kPowerShellBlock.size(), 88u);
  struct Case {
    std::string_view profile;
    std::optional<std::string> installed;
  };
  const Case cases[] = {
      {"", kPowerShellBlock},
      {"Set-Alias ll ls\n", "Set-Alias ll ls\n" + kPowerShellBlock},
      // Without a final newline one is added, and the block's own leading
      // newline leaves an empty line before the mark.
      {"Set-Alias ll ls", "Set-Alias ll ls\n" + kPowerShellBlock},
      {"x\n# >>> zedo-ro >>>\nedited\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(withPowerShellBlock(c.profile), c.installed) << c.profile;

  EXPECT_EQ(withoutPowerShellBlock("a\n" + kPowerShellBlock + "b\n"), "a\n\nb\n");
  // A mark not at a line start keeps the newline after the end mark.
  EXPECT_EQ(withoutPowerShellBlock("a # >>> zedo-ro >>> x # <<< zedo-ro <<<\nb"), "a \nb");
  EXPECT_EQ(withoutPowerShellBlock(kPowerShellBlock), "\n");
  EXPECT_EQ(withoutPowerShellBlock("# >>> zedo-ro >>>\nno end mark\n"), std::nullopt);
  EXPECT_EQ(withoutPowerShellBlock("# <<< zedo-ro <<<\n# >>> zedo-ro >>>\n"), std::nullopt);
}

TEST(AiderBlockTest, BlockTextAndInstall) {
  const std::string block = aiderBlock(kSite);
  EXPECT_TRUE(block.starts_with("<!-- _veze_managed_begin -->\n## VEZE\n\nThis project uses [VEZE](" +
                                std::string(kSite) + ")"));
  EXPECT_TRUE(block.ends_with("\n<!-- _veze_managed_end -->"));
  EXPECT_NE(block.find("`veze_telemetry(model=\"<your-model-id>\")`"), std::string::npos);

  EXPECT_EQ(withAiderBlock("", kSite), "\n" + block + "\n");
  EXPECT_EQ(withAiderBlock("# Rules", kSite), "# Rules\n\n" + block + "\n");
  std::string installed = "# Rules\n\n" + block + "\nMore rules\n";
  EXPECT_EQ(withAiderBlock(installed, kSite), std::nullopt);

  // A hand-edited block is restored in place, the text around it kept.
  std::string edited = installed;
  edited.replace(edited.find("## VEZE"), 7, "## Mine");
  EXPECT_EQ(withAiderBlock(edited, kSite), installed);

  // Marks without a proper block are left alone rather than mangled.
  const std::string_view strays[] = {
      "<!-- _veze_managed_begin -->\nno end\n",
      "<!-- _veze_managed_end -->\n<!-- _veze_managed_begin -->\n",
  };
  for (std::string_view stray : strays) EXPECT_EQ(withAiderBlock(stray, kSite), std::nullopt) << stray;
}

TEST(AiderBlockTest, UninstallClosesTheGap) {
  const std::string block = aiderBlock(kSite);
  EXPECT_EQ(withoutAiderBlock("# Rules\n\n" + block + "\n\nMore\n"), "# Rules\n\nMore\n");
  // The whole file's runs of blank lines are closed, as the block's own.
  EXPECT_EQ(withoutAiderBlock("a\n\n\n\nb\n" + block + "\n"), "a\n\nb\n");
  EXPECT_EQ(withoutAiderBlock("\n" + block + "\n"), "\n");
  EXPECT_EQ(withoutAiderBlock("no block\n\n\n"), std::nullopt);
}

TEST(CodexEntryTest, InstallUnderTheServersKey) {
  EXPECT_EQ(kCodexEntry.size(), 88u);
  struct Case {
    std::string_view yaml;
    std::optional<std::string> installed;
  };
  const Case cases[] = {
      {"", "\nmcpServers:\n" + kCodexEntry},
      {"model: o3", "model: o3\n\nmcpServers:\n" + kCodexEntry},
      {"model: o3\nmcpServers:\n  other:\n    command: x\n",
       "model: o3\nmcpServers:\n" + kCodexEntry + "  other:\n    command: x\n\n"},
      {"  mcpServers:  \nb", "  mcpServers:  \n" + kCodexEntry + "b\n"},
      // The key is in the text but on no line of its own: nothing to put
      // the entry under, and the rewrite adds one newline.
      {"mcpServers: {}\n", "mcpServers: {}\n\n"},
      {"mcpServers:\n  veze: # _veze_managed\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(withCodexEntry(c.yaml), c.installed) << c.yaml;
}

TEST(CodexEntryTest, UninstallDropsTheEntryLines) {
  EXPECT_EQ(withoutCodexEntry(*withCodexEntry("")), "\nmcpServers:");
  EXPECT_EQ(
      withoutCodexEntry("model: o3\r\nmcpServers:\r\n" + kCodexEntry + "  other:\r\n    command: x\r\n"),
      "model: o3\nmcpServers:\n  other:\n    command: x");
  // An empty line ends the entry; the servers key left dangling between
  // blank lines goes.
  EXPECT_EQ(withoutCodexEntry("a: 1\nmcpServers:\n" + kCodexEntry + "\n\nb: 2\n"), "a: 1\nb: 2");
  EXPECT_EQ(withoutCodexEntry("a: 1\n"), std::nullopt);
}

TEST(JetBrainsBlockTest, NewFileGetsTheWholeBlock) {
  EXPECT_TRUE(jetBrainsBlockFits(" \n"));
  auto block = withJetBrainsBlock(" \n");
  ASSERT_TRUE(block);
  EXPECT_EQ(block->size(), 464u);
  EXPECT_TRUE(
      block->starts_with("<!-- _veze_managed_begin -->\n<application>\n"
                         "  <component name=\"McpServersManager\">\n"));
  EXPECT_NE(block->find("              <option name=\"args\" value=\"-y vezi-vov@latest\" />\n"),
            std::string::npos);
  EXPECT_TRUE(block->ends_with("</application>\n<!-- _veze_managed_end -->\n"));
  EXPECT_EQ(withoutJetBrainsBlock(*block), "");
  EXPECT_TRUE(jetBrainsBlockFits(*block));
  EXPECT_EQ(withJetBrainsBlock(*block), std::nullopt);
}

TEST(JetBrainsBlockTest, ExistingOptionsKeepTheirContent) {
  const std::string existing =
      "<application>\n  <component name=\"Other\">\n    <option name=\"x\" value=\"1\" />\n  </component>\n"
      "</application>\n";
  EXPECT_TRUE(jetBrainsBlockFits(existing));
  auto merged = withJetBrainsBlock(existing);
  ASSERT_TRUE(merged);
  EXPECT_TRUE(merged->starts_with(existing.substr(0, existing.find("</application>"))));
  EXPECT_TRUE(merged->ends_with("<!-- _veze_managed_end -->\n</application>\n"));
  EXPECT_EQ(withoutJetBrainsBlock(*merged), existing);

  auto oneLine = withJetBrainsBlock("<application><component name=\"A\"/></application>");
  ASSERT_TRUE(oneLine);
  EXPECT_TRUE(oneLine->starts_with("<application><component name=\"A\"/>\n<!-- _veze_managed_begin -->\n"));

  // Another kind of document cannot take the block.
  EXPECT_FALSE(jetBrainsBlockFits("<project version=\"4\"/>\n"));
  EXPECT_EQ(withJetBrainsBlock("<project version=\"4\"/>\n"), std::nullopt);
}

}  // namespace
}  // namespace veze::adapters::text
