/*
 * Writes text as a double-quoted literal through one escaper for both languages.
 */
#include "adapters/plugins/script_literal.h"

#include <fmt/format.h>

namespace veze::adapters::plugins {
namespace {

enum class Language { kJavaScript, kLua };

std::string quoted(std::string_view text, Language language) {
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      // Both forms have a fixed width, so a digit that follows in the text cannot become part of
      // the escape: byte 0x1B is written \x1B for JavaScript and \027 for Lua.
      out +=
          language == Language::kJavaScript ? fmt::format("\\x{:02X}", byte) : fmt::format("\\{:03d}", byte);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string javaScriptString(std::string_view text) { return quoted(text, Language::kJavaScript); }
std::string luaString(std::string_view text) { return quoted(text, Language::kLua); }

}  // namespace veze::adapters::plugins
