#pragma once

#include <cstddef>
#include <string_view>

namespace veze::utf8 {

// One decoded code point. An invalid or truncated sequence decodes as a
// single byte (width 1, valid false), as Go's decoder does, so callers can
// replace or escape invalid input byte by byte.
struct Rune {
  char32_t value;
  std::size_t width;
  bool valid;
};

// Decodes the code point starting at text[pos]; pos must be inside text.
Rune decode(std::string_view text, std::size_t pos);

// True when the whole text is well-formed UTF-8.
bool isValid(std::string_view text);

inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace veze::utf8
