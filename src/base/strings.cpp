/*
 * Text helpers for ASCII case, trimming, splitting, Go-style quoting and UTF-8 repair. Those that
 * must understand characters walk the text with utf8::decode and advance by the width it returns,
 * treating invalid input as a case of its own. The case functions work on single bytes and change
 * or fold only ASCII letters, so multi-byte characters pass through intact.
 */
#include "base/strings.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/utf8.h"

namespace veze {

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// White space as Go's unicode.IsSpace defines it.
bool isSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// Code points at or above DEL that Go's strconv.IsPrint rejects: controls,
// spaces other than U+0020, format characters, private use and the
// noncharacters. Unassigned code points are not listed; they print raw.
constexpr std::array<std::pair<char32_t, char32_t>, 27> kNonPrintable{{
    {0x7F, 0xA0},       {0xAD, 0xAD},        {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},
    {0x70F, 0x70F},     {0x890, 0x891},      {0x8E2, 0x8E2},     {0x1680, 0x1680},   {0x180E, 0x180E},
    {0x2000, 0x200F},   {0x2028, 0x202F},    {0x205F, 0x206F},   {0x3000, 0x3000},   {0xD800, 0xF8FF},
    {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},    {0xFFF9, 0xFFFB},   {0xFFFE, 0xFFFF},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F},  {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
}};

bool isPrintable(char32_t r) {
  if (r < 0x7F) return r >= 0x20;
  // The table must stay sorted with ranges that do not overlap: upper_bound finds the first range
  // starting after r, so only the one before it can contain r. For 0xAE that is 0xAD to 0xAD,
  // which ends too early, so 0xAE is printable.
  const auto it = std::upper_bound(kNonPrintable.begin(), kNonPrintable.end(), r,
                                   [](char32_t value, const auto& range) { return value < range.first; });
  return it == kNonPrintable.begin() || r > std::prev(it)->second;
}

void appendHex(std::string& out, char32_t value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Starts at the highest digit and keeps leading zeros: 0x7 with two digits gives "07".
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHex[(value >> shift) & 0xF]);
}

char shortEscape(char32_t r) {
  switch (r) {
    case '\a':
      return 'a';
    case '\b':
      return 'b';
    case '\f':
      return 'f';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    case '\v':
      return 'v';
    default:
      // Zero means there is no short form; the caller tests for it.
      return 0;
  }
}

void appendQuotedRune(std::string& out, std::string_view text, const utf8::Rune& rune, std::size_t pos) {
  const char32_t r = rune.value;
  if (!rune.valid) {
    // Shows the raw byte from the text, since an invalid rune has no character to print.
    out += "\\x";
    appendHex(out, static_cast<unsigned char>(text[pos]), 2);
  } else if (r == '"' || r == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(r));
  } else if (isPrintable(r)) {
    out.append(text.substr(pos, rune.width));
  } else if (const char escape = shortEscape(r)) {
    out.push_back('\\');
    out.push_back(escape);
  } else if (r < 0x20 || r == 0x7F) {
    out += "\\x";
    appendHex(out, r, 2);
  } else if (r < 0x10000) {
    out += "\\u";
    appendHex(out, r, 4);
  } else {
    out += "\\U";
    appendHex(out, r, 8);
  }
}

}  // namespace

std::string toLowerAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lowerAscii);
  return out;
}

bool equalsIgnoreCaseAscii(std::string_view a, std::string_view b) {
  // Ranges of different length compare unequal, so a prefix does not match.
  return std::ranges::equal(a, b, [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

std::string_view trimSpace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const utf8::Rune rune = utf8::decode(text, begin);
    // Invalid bytes count as text and are not trimmed.
    if (!rune.valid || !isSpace(rune.value)) break;
    begin += rune.width;
  }
  // Finds the end going forward, because decode reads from the start of a character: end moves up
  // after each character that is not a space. For " a b " begin is 1 and end finishes at 4. Text
  // of spaces alone yields an empty view.
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size();) {
    const utf8::Rune rune = utf8::decode(text, pos);
    pos += rune.width;
    if (!rune.valid || !isSpace(rune.value)) end = pos;
  }
  return text.substr(begin, end - begin);
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

std::vector<std::string> splitString(std::string_view text, char separator) {
  std::vector<std::string> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    // On the last round at is npos and substr takes the rest. Empty parts are kept: "a,,b" gives
    // three parts, "a," gives "a" and "", and empty text gives one empty part.
    parts.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::string quoteGo(std::string_view text) {
  std::string out;
  // Only a first estimate; escapes are longer than what they replace and may make the string grow.
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (std::size_t pos = 0; pos < text.size();) {
    const utf8::Rune rune = utf8::decode(text, pos);
    appendQuotedRune(out, text, rune, pos);
    pos += rune.width;
  }
  out.push_back('"');
  return out;
}

std::string sanitizeUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const utf8::Rune rune = utf8::decode(text, pos);
    out.append(rune.valid ? text.substr(pos, rune.width) : utf8::kReplacement);
    pos += rune.width;
  }
  return out;
}

}  // namespace veze
