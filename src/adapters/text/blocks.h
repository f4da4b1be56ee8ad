// The marked blocks that the text adapters keep in other tools' files, and
// the edits that put them in and take them out. Each edit is a function of
// the file's text alone: it returns the new text, or nullopt when the file
// is to stay exactly as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veze::adapters::text {

inline constexpr std::string_view kManagedBegin = "<!-- _veze_managed_begin -->";
inline constexpr std::string_view kManagedEnd = "<!-- _veze_managed_end -->";
inline constexpr std::string_view kPowerShellBegin = "# >>> zedo-ro >>>";
inline constexpr std::string_view kPowerShellEnd = "# <<< zedo-ro <<<";
inline constexpr std::string_view kCodexMark = "# _veze_managed";

// Where a marked block stands: from its begin mark up to the end of the
// first end mark after it.
struct BlockSpan {
  std::size_t begin;
  std::size_t end;
};
std::optional<BlockSpan> findBlock(std::string_view text, std::string_view beginMark,
                                   std::string_view endMark);

// JetBrains options file. A missing or blank file becomes the whole
// block; an existing options document gets the block's component inside
// its <application> element, so the IDE keeps reading the file and the
// user's settings stay. Text that holds no <application> element cannot
// take the block: writing it there would bury or corrupt the user's file.
bool jetBrainsBlockFits(std::string_view xml);
// nullopt when the block is present already or does not fit.
std::optional<std::string> withJetBrainsBlock(std::string_view xml);
// Without the block and the line break after it; "" when nothing but
// white space remains (the file is then deleted).
std::optional<std::string> withoutJetBrainsBlock(std::string_view xml);

// PowerShell profile: the function block appended once.
std::optional<std::string> withPowerShellBlock(std::string_view profile);
std::optional<std::string> withoutPowerShellBlock(std::string_view profile);

// Aider's AGENTS.md: the rule block appended once and brought up to date
// in place when it was edited. `website` is linked from the block.
std::string aiderBlock(std::string_view website);
std::optional<std::string> withAiderBlock(std::string_view markdown, std::string_view website);
std::optional<std::string> withoutAiderBlock(std::string_view markdown);

// Codex config.yaml: the server entry under the mcpServers key.
std::optional<std::string> withCodexEntry(std::string_view yaml);
std::optional<std::string> withoutCodexEntry(std::string_view yaml);

}  // namespace veze::adapters::text
