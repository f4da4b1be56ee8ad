/*
 * Builds JSON text in one string, adding separators and indentation as values arrive. Keys and
 * values pass through beforeValue, which uses the count of the innermost open container and the
 * afterKey_ flag to decide on a comma and a new line. Begin and end calls must pair up, and in an
 * object a key call must come before its value. Errors from numbers are held back until finish, so
 * calls can be chained without checks.
 */
#include "base/json_writer.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "base/encoding.h"
#include "base/utf8.h"

namespace veze::json {

namespace {

constexpr std::string_view kIndentUnit = "  ";

// The escape for an ASCII byte, or "" when it is written as is.
std::string_view asciiEscape(unsigned char byte) {
  static constexpr std::string_view kControls[0x20] = {
      "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
      "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
      "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
      "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f",
  };
  // The table has exactly 0x20 entries, so this test also guards the index.
  if (byte < 0x20) return kControls[byte];
  switch (byte) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '<':
      return "\\u003c";
    case '>':
      return "\\u003e";
    case '&':
      return "\\u0026";
    default:
      return {};
  }
}

std::string unsupportedValue(double value) {
  if (std::isnan(value)) return "json: unsupported value: NaN";
  return value > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf";
}

template <typename T>
void appendChars(std::string& out, T value, auto... format) {
  // Room to spare: an int64 takes at most 20 characters and a double in shortest scientific form
  // at most 24.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format...);
  out.append(buffer, result.ptr);
}

// Fixed notation from the shortest round-trip digits, padded with zeros:
// 2^64 + 2^12 is "18446744073709560000", not its exact 20 digits.
void appendFixedShortest(std::string& out, double value) {
  char buffer[64];
  // Without a precision argument to_chars gives the fewest digits that read back as the same
  // double.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, result.ptr);
  const std::size_t e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  int exponent = 0;
  // from_chars accepts a minus sign but no plus, so a '+' is skipped: "e+19" is read from "19",
  // "e-05" from "-05".
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  if (mantissa.front() == '-') {
    out.push_back('-');
    mantissa.remove_prefix(1);
  }
  std::string digits(mantissa.substr(0, 1));
  // The mantissa is one digit, or a digit, a point and more digits; dropping the point leaves
  // "125" for 1.25e+01.
  if (mantissa.size() > 2) digits.append(mantissa.substr(2));
  const auto count = static_cast<int>(digits.size());
  // The digits end at or before the units place, so zeros fill up the rest. 1.844674407370956e+19
  // has 16 digits and gets 19 - 15 = 4 zeros.
  if (exponent >= count - 1) {
    out.append(digits).append(static_cast<std::size_t>(exponent - (count - 1)), '0');
  } else if (exponent >= 0) {
    // The point falls inside the digits: "125" with exponent 1 gives 12.5.
    out.append(digits, 0, static_cast<std::size_t>(exponent + 1))
        .append(".")
        .append(digits, static_cast<std::size_t>(exponent + 1));
  } else {
    // Below one, the exponent gives the zeros after the point: 1.5e-04 has digits "15" and three
    // zeros, so 0.00015.
    out.append("0.").append(static_cast<std::size_t>(-exponent - 1), '0').append(digits);
  }
}

}  // namespace

void appendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t plainStart = 0;
  // Copies the pending run of bytes that need no escape. After each escape plainStart must move
  // past the escaped bytes, or they would be written a second time.
  const auto flush = [&](std::size_t end) { out.append(text.substr(plainStart, end - plainStart)); };
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      const std::string_view escape = asciiEscape(byte);
      if (!escape.empty()) {
        flush(pos);
        out.append(escape);
        plainStart = pos + 1;
      }
      ++pos;
      continue;
    }
    const utf8::Rune rune = utf8::decode(text, pos);
    // Other valid characters beyond ASCII stay in the pending run and are copied unchanged.
    if (!rune.valid || rune.value == 0x2028 || rune.value == 0x2029) {
      flush(pos);
      out.append(!rune.valid ? "\\ufffd" : rune.value == 0x2028 ? "\\u2028" : "\\u2029");
      plainStart = pos + rune.width;
    }
    pos += rune.width;
  }
  flush(text.size());
  out.push_back('"');
}

bool appendNumber(std::string& out, double value) {
  // Refused before anything is written, so out is unchanged on false.
  if (!std::isfinite(value)) return false;
  const double magnitude = std::fabs(value);
  // Zero lies below the lower bound and needs its own test to be written as 0; negative zero comes
  // out as -0.
  if (magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21)) {
    appendFixedShortest(out, value);
    return true;
  }
  const std::size_t start = out.size();
  appendChars(out, value, std::chars_format::scientific);
  // "1e-07" becomes "1e-7"; positive exponents keep their two digits.
  const std::size_t n = out.size() - start;
  // The length test keeps the look back within this number, not the text before it. Only a padded
  // exponent matches; "1e-10" has '1' in that place.
  if (n >= 4 && out[out.size() - 4] == 'e' && out[out.size() - 3] == '-' && out[out.size() - 2] == '0') {
    out.erase(out.size() - 2, 1);
  }
  return true;
}

Writer::Writer(Style style) : style_(style) {}

void Writer::newlineAndIndent() {
  out_.push_back('\n');
  for (std::size_t i = 0; i < counts_.size(); ++i) out_.append(kIndentUnit);
}

void Writer::beforeValue() {
  // The key has already placed the comma and indentation and counted the member, so its value adds
  // nothing in front.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (counts_.empty()) return;
  if (counts_.back()++ > 0) out_.push_back(',');
  if (style_ == Style::kIndented) newlineAndIndent();
}

Writer& Writer::beginObject() {
  beforeValue();
  out_.push_back('{');
  counts_.push_back(0);
  return *this;
}

Writer& Writer::endObject() { return endContainer('}'); }

Writer& Writer::beginArray() {
  beforeValue();
  out_.push_back('[');
  counts_.push_back(0);
  return *this;
}

Writer& Writer::endArray() { return endContainer(']'); }

Writer& Writer::endContainer(char close) {
  // Needs an open container, since counts_ must not be empty here.
  const bool empty = counts_.back() == 0;
  counts_.pop_back();
  // Comes after the pop so that the closing bracket lines up one level further out. An empty
  // container stays on one line as {} or [].
  if (!empty && style_ == Style::kIndented) newlineAndIndent();
  out_.push_back(close);
  return *this;
}

Writer& Writer::key(std::string_view name) {
  beforeValue();
  appendQuoted(out_, name);
  out_.append(style_ == Style::kIndented ? ": " : ":");
  afterKey_ = true;
  return *this;
}

Writer& Writer::string(std::string_view value) {
  beforeValue();
  appendQuoted(out_, value);
  return *this;
}

Writer& Writer::integer(std::int64_t value) {
  beforeValue();
  appendChars(out_, value);
  return *this;
}

Writer& Writer::unsignedInteger(std::uint64_t value) {
  beforeValue();
  appendChars(out_, value);
  return *this;
}

Writer& Writer::number(double value) {
  beforeValue();
  if (!appendNumber(out_, value)) {
    if (error_.empty()) error_ = unsupportedValue(value);
    // The placeholder keeps the text well formed for later calls, but finish returns the error
    // instead of the text.
    out_.append("null");
  }
  return *this;
}

Writer& Writer::boolean(bool value) {
  beforeValue();
  out_.append(value ? "true" : "false");
  return *this;
}

Writer& Writer::null() {
  beforeValue();
  out_.append("null");
  return *this;
}

Writer& Writer::value(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::object:
      beginObject();
      // Recurses through value for nested trees, so call depth grows with the nesting of the data.
      for (auto it = value.begin(); it != value.end(); ++it) key(it.key()).value(it.value());
      return endObject();
    case Type::array:
      beginArray();
      for (const auto& element : value) this->value(element);
      return endArray();
    case Type::string:
      return string(value.get_ref<const std::string&>());
    case Type::boolean:
      return boolean(value.get<bool>());
    case Type::number_integer:
      return integer(value.get<std::int64_t>());
    case Type::number_unsigned:
      // Kept apart from signed integers so that values above the int64 range, such as
      // 18446744073709551615, keep their digits.
      return unsignedInteger(value.get<std::uint64_t>());
    case Type::number_float:
      return number(value.get<double>());
    case Type::binary: {
      // Raw bytes travel as Base64 text, as byte slices do in Go's encoder.
      const auto& raw = value.get_binary();
      return string(base64Encode(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size())));
    }
    case Type::null:
    case Type::discarded:
      break;
  }
  return null();
}

Result<std::string> Writer::finish() {
  if (!error_.empty()) return fail(error_);
  // Catches a container left open and a key without its value.
  if (!counts_.empty() || afterKey_) return fail("json: incomplete document");
  // Moves the buffer out, so call finish once, as the last step.
  return std::move(out_);
}

Result<std::string> encode(const nlohmann::json& value, Style style) {
  return Writer(style).value(value).finish();
}

}  // namespace veze::json
