// libFuzzer target for the marked text blocks that the JetBrains,
// PowerShell, Aider and Codex adapters keep in users' files: any text must
// come through every edit without crashing, an installed block is found
// again (a second install changes nothing), and taking a block out of a
// file that had no marks gives the user's text back.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "adapters/text/blocks.h"
#include "base/strings.h"

namespace {

using namespace veze::adapters::text;

constexpr std::string_view kSite = "https://veze.localhost";

void check(bool condition) {
  if (!condition) __builtin_trap();
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

void powerShell(std::string_view text) {
  auto installed = withPowerShellBlock(text);
  (void)withoutPowerShellBlock(text);
  if (!installed) return;
  check(installed->starts_with(text));
  check(!withPowerShellBlock(*installed));
  auto removed = withoutPowerShellBlock(*installed);
  check(removed.has_value());
  if (!contains(text, "zedo-ro")) check(*removed == installed->substr(0, installed->size() - 87));
}

void aider(std::string_view text) {
  auto installed = withAiderBlock(text, kSite);
  (void)withoutAiderBlock(text);
  if (!installed) return;
  check(!withAiderBlock(*installed, kSite));
  auto span = findBlock(*installed, kManagedBegin, kManagedEnd);
  check(span.has_value());
  if (!contains(text, kManagedBegin) && !contains(text, kManagedEnd)) {
    check(installed->starts_with(text));
    check(installed->substr(span->begin, span->end - span->begin) == aiderBlock(kSite));
    check(withoutAiderBlock(*installed).has_value());
  }
}

void codex(std::string_view text) {
  auto installed = withCodexEntry(text);
  auto removed = withoutCodexEntry(text);
  if (removed) check(!contains(*removed, kCodexMark));
  if (!installed) return;
  if (contains(*installed, kCodexMark)) {
    check(!withCodexEntry(*installed));
    check(!contains(*withoutCodexEntry(*installed), kCodexMark));
  }
}

void jetBrains(std::string_view text) {
  auto installed = withJetBrainsBlock(text);
  (void)withoutJetBrainsBlock(text);
  if (!installed) return;
  check(jetBrainsBlockFits(text));
  check(contains(*installed, kManagedBegin));
  check(jetBrainsBlockFits(*installed) && !withJetBrainsBlock(*installed));
  if (contains(text, kManagedBegin) || contains(text, kManagedEnd)) return;
  auto removed = withoutJetBrainsBlock(*installed);
  check(removed.has_value());
  // The user's document comes back, at most with a line break added before
  // its closing tag.
  std::string restored = *removed;
  if (restored.size() == text.size() + 1) restored.erase(restored.rfind("\n</application>"), 1);
  check(restored == text || (removed->empty() && veze::trimSpace(text).empty()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  powerShell(text);
  aider(text);
  codex(text);
  jetBrains(text);
  return 0;
}
