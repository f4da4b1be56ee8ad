/*
 * Quotes text as one POSIX shell word, leaving it bare when every character is plain.
 */
#include "platform/shell_word.h"

#include <algorithm>

namespace veze::platform {
namespace {

bool isShellSafe(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
}

}  // namespace

std::string shellWord(std::string_view text) {
  // Empty text becomes '', since a bare empty word would vanish.
  if (!text.empty() && std::ranges::all_of(text, isShellSafe)) return std::string(text);
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // Ends the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
      quoted.append("'\\''");
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('\'');
  return quoted;
}

}  // namespace veze::platform
