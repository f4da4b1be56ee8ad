#include "platform/shell_word.h"

#include <algorithm>

namespace veze::platform {
namespace {

// A drive letter's colon and the backslash separators are plain in cmd.exe;
// a Windows path cannot hold a double quote, so quoting never needs escapes.
bool isShellSafe(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("_@+:.\\/-").find(c) != std::string_view::npos;
}

}  // namespace

std::string shellWord(std::string_view text) {
  if (!text.empty() && std::ranges::all_of(text, isShellSafe)) return std::string(text);
  return "\"" + std::string(text) + "\"";
}

}  // namespace veze::platform
