/*
 * Reads and writes bools, integers, floats and quoted text by the rules of Go's strconv package,
 * so that flag values and error messages look as they do in Go. The parsers check the grammar
 * themselves and turn failures into strconv-style messages through numError, quoting the caller's
 * full text. Integers go through an unsigned scan before the sign is applied, while floats are
 * checked first and then converted by strtod. Both share underscoreOk for digit separators. The
 * functions keep no state between calls.
 */
#include "cli/go_strconv.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "base/strings.h"
#include "base/utf8.h"

namespace veze::cli {
namespace {

constexpr std::string_view kInvalidSyntax = "invalid syntax";
constexpr std::string_view kOutOfRange = "value out of range";

std::unexpected<Error> numError(std::string_view function, std::string_view text, std::string_view reason) {
  return fail(fmt::format("strconv.{}: parsing {}: {}", function, quoteGo(text), reason));
}

// Sets the bit that separates upper from lower case in ASCII. Other characters may change too, so
// use it only to compare against letters.
char lower(char c) { return static_cast<char>(c | 0x20); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexLetter(char c) { return lower(c) >= 'a' && lower(c) <= 'f'; }

// Underscores may only separate digits, or follow a base prefix.
bool underscoreOk(std::string_view s) {
  // Remembers the kind of the last character: '^' for the start, '0' for a digit or base prefix,
  // '_' for an underscore, '!' for anything else. So "1_000" passes, while "1__0" and "1_" fail.
  char saw = '^';
  std::size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
    i = 2;
    // The prefix counts as a digit, which is what lets "0x_ff" through.
    saw = '0';
    hex = lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    if (isDigit(s[i]) || (hex && isHexLetter(s[i]))) {
      saw = '0';
      continue;
    }
    if (s[i] == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

enum class UintStatus { kOk, kSyntax, kRange };

// ParseUint with base 0 and 64 bits; a range error ends the scan at once.
UintStatus parseUnsigned(std::string_view s, std::uint64_t& out) {
  if (s.empty()) return UintStatus::kSyntax;
  const std::string_view whole = s;
  unsigned base = 10;
  // A prefix needs at least one character after it. Otherwise a leading 0 means octal: "010" is 8,
  // "08" is a syntax error, and "0x" fails because 'x' is no octal digit. A lone "0" leaves
  // nothing to scan and gives 0.
  if (s[0] == '0') {
    if (s.size() >= 3 && lower(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // The smallest n for which n * base no longer fits 64 bits. In base 10 it is
  // 1844674407370955162, since ten times that exceeds 18446744073709551615.
  const std::uint64_t cutoff = kMax / base + 1;
  bool underscores = false;
  std::uint64_t n = 0;
  for (const char c : s) {
    unsigned digit = 0;
    if (c == '_') {
      underscores = true;
      continue;
    }
    if (isDigit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (lower(c) >= 'a' && lower(c) <= 'z') {
      digit = static_cast<unsigned>(lower(c) - 'a') + 10;
    } else {
      return UintStatus::kSyntax;
    }
    // Letters count up from 10 whatever the base, so this one test rejects 'a' in decimal and 'g'
    // in hex.
    if (digit >= base) return UintStatus::kSyntax;
    if (n >= cutoff) return UintStatus::kRange;
    n *= base;
    const std::uint64_t next = n + digit;
    // Unsigned addition wraps, so a smaller sum means overflow: 18446744073709551610 + 6 becomes
    // 0.
    if (next < n) return UintStatus::kRange;
    n = next;
  }
  // Checks the text with its prefix, because an underscore directly after the prefix is legal and
  // would look like a leading one in the shortened view.
  if (underscores && !underscoreOk(whole)) return UintStatus::kSyntax;
  out = n;
  return UintStatus::kOk;
}

// Only s is folded to lower case, so the prefix must be given in lower case.
std::size_t commonPrefixIgnoreCase(std::string_view s, std::string_view prefix) {
  std::size_t n = 0;
  while (n < s.size() && n < prefix.size() && lower(s[n]) == prefix[n]) ++n;
  return n;
}

// inf, +Infinity, NaN (unsigned only): the value when the whole text is one.
std::optional<double> specialFloat(std::string_view s) {
  if (commonPrefixIgnoreCase(s, "nan") == 3) {
    return s.size() == 3 ? std::optional(std::numeric_limits<double>::quiet_NaN()) : std::nullopt;
  }
  double sign = 1;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    sign = s[0] == '-' ? -1 : 1;
    s.remove_prefix(1);
  }
  std::size_t n = commonPrefixIgnoreCase(s, "infinity");
  // A partial match such as "infin" is cut back to "inf". The length test below then rejects it,
  // leaving just "inf" and "infinity" in full.
  if (n > 3 && n < 8) n = 3;
  if ((n == 3 || n == 8) && n == s.size()) return sign * std::numeric_limits<double>::infinity();
  return std::nullopt;
}

// The float grammar: sign, digits with one optional dot, an exponent (e for
// decimal, mandatory p for 0x mantissas), underscores between digits.
bool isFloatSyntax(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Requires a character after "0x"; a bare "0x" is read as the digit 0 followed by junk and fails
  // at the end.
  const bool hex = i + 2 < s.size() && s[i] == '0' && lower(s[i + 1]) == 'x';
  if (hex) i += 2;
  bool underscores = false;
  bool sawDot = false;
  bool sawDigits = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '_') {
      underscores = true;
    } else if (c == '.' && !sawDot) {
      sawDot = true;
    } else if (isDigit(c) || (hex && isHexLetter(c))) {
      sawDigits = true;
    } else {
      break;
    }
  }
  if (!sawDigits) return false;
  // In a hex mantissa 'e' is a digit, so the exponent letter there is 'p': "0x1p4" is 1 * 2^4 =
  // 16.
  if (i < s.size() && lower(s[i]) == (hex ? 'p' : 'e')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= s.size() || !isDigit(s[i])) return false;
    for (; i < s.size() && (isDigit(s[i]) || s[i] == '_'); ++i) underscores = underscores || s[i] == '_';
  } else if (hex) {
    return false;
  }
  if (underscores && !underscoreOk(s.substr(0, i))) return false;
  // Leftover characters make the text invalid, for example a second dot or a trailing unit.
  return i == s.size();
}

}  // namespace

Result<bool> parseGoBool(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kTrue = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse = {"0", "f", "F", "FALSE", "false", "False"};
  for (const auto word : kTrue) {
    if (text == word) return true;
  }
  for (const auto word : kFalse) {
    if (text == word) return false;
  }
  return numError("ParseBool", text, kInvalidSyntax);
}

Result<std::int64_t> parseGoInt(std::string_view text) {
  if (text.empty()) return numError("ParseInt", text, kInvalidSyntax);
  std::string_view digits = text;
  const bool negative = digits[0] == '-';
  // Strips one sign at most. A lone "-" leaves an empty string, which parseUnsigned reports as a
  // syntax error.
  if (digits[0] == '+' || digits[0] == '-') digits.remove_prefix(1);
  std::uint64_t magnitude = 0;
  switch (parseUnsigned(digits, magnitude)) {
    case UintStatus::kSyntax:
      return numError("ParseInt", text, kInvalidSyntax);
    case UintStatus::kRange:
      return numError("ParseInt", text, kOutOfRange);
    case UintStatus::kOk:
      break;
  }
  // The negative range reaches one further than the positive: 9223372036854775808 is out of range,
  // but the same digits after a minus sign are accepted.
  constexpr std::uint64_t kCutoff = std::uint64_t{1} << 63;
  if ((!negative && magnitude >= kCutoff) || (negative && magnitude > kCutoff)) {
    return numError("ParseInt", text, kOutOfRange);
  }
  // Negating while still unsigned avoids signed overflow for the lowest value, whose magnitude has
  // no positive int64 counterpart.
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

Result<double> parseGoFloat(std::string_view text) {
  if (const auto special = specialFloat(text)) return *special;
  if (!isFloatSyntax(text)) return numError("ParseFloat", text, kInvalidSyntax);
  std::string cleaned;
  // strtod does not accept underscores. Their places were checked above, so dropping them cannot
  // turn bad input into good.
  for (const char c : text) {
    if (c != '_') cleaned.push_back(c);
  }
  // strtod leaves errno alone on success, so an older ERANGE would otherwise be mistaken for a new
  // one.
  errno = 0;
  const double value = std::strtod(cleaned.c_str(), nullptr);
  // ERANGE is also possible for values too small to represent normally. Those are returned as
  // strtod gives them; only overflow to infinity is an error.
  if (errno == ERANGE && std::isinf(value)) return numError("ParseFloat", text, kOutOfRange);
  return value;
}

std::string formatGoFloat(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  // Shortest round-trip digits, then %g's choice at precision 6: the
  // exponent form below 1e-4 and from 1e6 on.
  std::array<char, 64> buffer{};
  const auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  const std::string_view scientific(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  const std::size_t ePos = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, ePos);
  int exponent = 0;
  // from_chars rejects a leading '+', so it is skipped; a '-' is kept and read as part of the
  // number.
  std::from_chars(scientific.data() + ePos + (scientific[ePos + 1] == '+' ? 2 : 1), end, exponent);
  std::string sign;
  if (mantissa.front() == '-') {
    sign = "-";
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  // Rebuilds the exponent form with at least two exponent digits: 1500000 has digits "15" and
  // exponent 6 and becomes "1.5e+06".
  if (exponent < -4 || exponent >= 6) {
    std::string out = sign + digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    return out + fmt::format("e{}{:02}", exponent < 0 ? '-' : '+', std::abs(exponent));
  }
  // Pads with zeros after the point: 0.0001 has exponent -4, so three zeros precede the "1".
  if (exponent < 0) return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  // The exponent tells how many digits stand before the point. 12.5 has "125" and exponent 1, so
  // the split comes after two; 1200 has "12" and exponent 3, so two zeros are added.
  const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= integerDigits) return sign + digits + std::string(integerDigits - digits.size(), '0');
  return sign + digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
}

std::string quoteGoRune(unsigned char value) {
  // Both quote characters are settled first, because a single-quoted literal escapes the opposite
  // one from the double-quoted text that quoteGo returns.
  if (value == '\'') return "'\\''";
  if (value == '"') return "'\"'";
  std::string encoded;
  if (value < 0x80) {
    encoded.push_back(static_cast<char>(value));
  } else {
    // Treats the byte as a code point of its own and encodes it as two UTF-8 bytes: 0xE9 becomes
    // 0xC3 0xA9.
    encoded.push_back(static_cast<char>(0xC0 | (value >> 6)));
    encoded.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  }
  const std::string quoted = quoteGo(encoded);
  // Swaps the outer double quotes for single ones.
  return "'" + quoted.substr(1, quoted.size() - 2) + "'";
}

// Uses the raw form when the text can stand unescaped between backquotes. A backquote, invalid
// UTF-8, a byte order mark or a control character other than tab switches the whole text to
// quoteGo.
std::string quoteGoBackquoted(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const utf8::Rune rune = utf8::decode(text, pos);
    pos += rune.width;
    if (!rune.valid || rune.value == U'\uFEFF') return quoteGo(text);
    if ((rune.value < U' ' && rune.value != U'\t') || rune.value == U'`' || rune.value == 0x7F) {
      return quoteGo(text);
    }
  }
  return "`" + std::string(text) + "`";
}

}  // namespace veze::cli
