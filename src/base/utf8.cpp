/*
 * Decodes UTF-8 one code point at a time and validates whole strings with the same decoder. The
 * lead byte settles the width and the range allowed for the second byte; each failure yields width
 * 1, so a caller that advances by the width keeps moving.
 */
#include "base/utf8.h"

namespace veze::utf8 {

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

Rune decode(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};
  constexpr Rune kInvalid{0xFFFD, 1, false};
  std::size_t width = 0;
  char32_t value = 0;
  // The second byte's range excludes overlong forms, surrogates and values
  // beyond U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  // C0 and C1 could only begin overlong forms, so they fall through to the invalid case.
  if (lead >= 0xC2 && lead <= 0xDF) {
    width = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    width = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    width = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return kInvalid;
  }
  if (text.size() - pos < width) return kInvalid;
  if (byte(1) < low || byte(1) > high) return kInvalid;
  for (std::size_t i = 1; i < width; ++i) {
    if (!isContinuation(byte(i))) return kInvalid;
    // Each step appends six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    value = (value << 6) | (byte(i) & 0x3F);
  }
  return {value, width, true};
}

bool isValid(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const Rune rune = decode(text, pos);
    if (!rune.valid) return false;
    pos += rune.width;
  }
  return true;
}

}  // namespace veze::utf8
