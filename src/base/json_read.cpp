/*
 * Turns JSON text into an nlohmann tree and copies single fields out of it into typed variables.
 * Text passes the syntax check first, then UTF-8 repair, then the nlohmann parser, with one more
 * pass when an escaped surrogate has no partner. The typed readers all look their key up through
 * find and report a mismatch through typeError, which keeps just the first error. A reader holds a
 * reference to the tree, so the tree must outlive it and the pointers find returns.
 */
#include "base/json_read.h"

#include <limits>

#include <fmt/format.h>

#include "base/json_syntax.h"
#include "base/strings.h"
#include "base/utf8.h"

namespace veze::json {

namespace {

using Json = nlohmann::json;

// Reads the four hex digits at pos, nullopt when fewer than four bytes remain or one is not a hex
// digit. "00e9" gives 0xE9.
std::optional<unsigned> hexUnit(std::string_view text, std::size_t pos) {
  if (pos + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = pos; i < pos + 4; ++i) {
    const char c = text[i];
    const int digit = (c >= '0' && c <= '9')   ? c - '0'
                      : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                               : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

bool isHighSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Rewrites \u escapes of unpaired surrogates as \ufffd. JavaScript tools
// write them when they cut a string inside a pair; a Go-style decoder reads
// them as U+FFFD where nlohmann rejects the whole document.
std::string replaceLoneSurrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Only an unescaped quote gets here as the current byte: the branches below consume a
    // backslash together with the byte after it, so \" does not flip the flag.
    if (c == '"') inString = !inString;
    if (!inString || c != '\\' || i + 1 >= text.size()) {
      out.push_back(c);
      continue;
    }
    const auto unit = text[i + 1] == 'u' ? hexUnit(text, i + 2) : std::nullopt;
    if (!unit || !(isHighSurrogate(*unit) || isLowSurrogate(*unit))) {
      out.append(text.substr(i, 2));
      ++i;
      continue;
    }
    // hexUnit succeeded, so i + 6 is at most text.size() and substr cannot throw.
    if (isHighSurrogate(*unit) && text.substr(i + 6, 2) == "\\u") {
      const auto next = hexUnit(text, i + 8);
      if (next && isLowSurrogate(*next)) {
        out.append(text.substr(i, 12));
        // Eleven here and one from the loop pass the twelve bytes of the pair.
        i += 11;
        continue;
      }
    }
    out.append("\\ufffd");
    i += 5;
  }
  return out;
}

Result<Json> parseValid(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& error) {
    // nlohmann is recognised by the wording of its message here, so a library whose text lacks
    // this word would turn the repair off.
    if (std::string_view(error.what()).find("surrogate") != std::string_view::npos) {
      const std::string repaired = replaceLoneSurrogates(text);
      // The comparison ends the recursion: repaired text has no lone surrogate left, so a second
      // repair would change nothing.
      if (repaired != text) return parseValid(repaired);
    }
    return fail(error.what());  // not reached: the syntax check ran first
  } catch (const Json::out_of_range&) {
    // A number beyond the double range: valid syntax that no Go number holds.
    return fail("json: cannot unmarshal number into Go value of type float64");
  }
}

// is_number_integer also covers unsigned values, and floats are doubles already. Integers beyond
// 2^53 may round: 9007199254740993 becomes 9007199254740992.
void convertNumbers(Json& value) {
  if (value.is_number_integer()) {
    value = value.get<double>();
  } else if (value.is_structured()) {
    for (auto& element : value) convertNumbers(element);
  }
}

}  // namespace

std::string_view kindName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object:
      return "object";
    case Json::value_t::array:
      return "array";
    case Json::value_t::string:
      return "string";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::null:
      return "null";
    default:
      return "number";
  }
}

Result<Json> parse(std::string_view text) {
  // Runs on the raw bytes so that messages name the byte as it stands in the input. It also bounds
  // the nesting depth before the recursive code sees the tree.
  if (auto error = syntaxError(text)) return fail(*error);
  // Bytes from 0x80 up pass the syntax check only inside strings, so the repair changes string
  // contents and not the structure.
  if (utf8::isValid(text)) return parseValid(text);
  return parseValid(sanitizeUtf8(text));
}

FieldReader::FieldReader(const Json& document, std::string_view record)
    : document_(document), record_(record) {
  // A null document is no error; find then returns nullptr for each key and the targets keep their
  // values.
  if (!document_.is_object() && !document_.is_null()) {
    error_ = Error(
        fmt::format("json: cannot unmarshal {} into Go value of type {}", kindName(document_), record_));
  }
}

const Json* FieldReader::find(std::string_view key) const {
  if (!document_.is_object()) return nullptr;
  auto it = document_.find(key);
  if (it == document_.end()) {
    // Reached only without an exact match. Keys iterate in byte order, so with "GOAL" and "Goal"
    // present a search for "goal" takes "GOAL". An exact key holding null does not fall back to
    // another spelling.
    for (it = document_.begin(); it != document_.end(); ++it) {
      if (equalsIgnoreCaseAscii(it.key(), key)) break;
    }
  }
  if (it == document_.end() || it->is_null()) return nullptr;
  return &*it;
}

void FieldReader::typeError(std::string_view key, const Json& value, std::string_view want) {
  if (error_) return;
  // Go names the literal when a number does not fit an integer field.
  const std::string found =
      want == "int64" && value.is_number() ? "number " + value.dump() : std::string(kindName(value));
  // Without a dot rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
  const std::string_view bareName = std::string_view(record_).substr(record_.rfind('.') + 1);
  error_ = Error(fmt::format("json: cannot unmarshal {} into Go struct field {}.{} of type {}", found,
                             bareName, key, want));
}

bool FieldReader::string(std::string_view key, std::string& out) {
  const Json* value = find(key);
  if (!value) return false;
  if (!value->is_string()) {
    typeError(key, *value, "string");
    return false;
  }
  out = value->get<std::string>();
  return true;
}

bool FieldReader::time(std::string_view key, Timestamp& out) {
  std::string text;
  if (!string(key, text)) return false;
  auto parsed = parseRfc3339(text);
  if (!parsed) {
    // The text is decoded into a local, so a malformed time leaves out untouched.
    if (!error_) error_ = Error("parsing time " + quoteGo(text) + ": not an RFC 3339 time");
    return false;
  }
  out = *parsed;
  return true;
}

bool FieldReader::boolean(std::string_view key, bool& out) {
  const Json* value = find(key);
  if (!value) return false;
  if (!value->is_boolean()) {
    typeError(key, *value, "bool");
    return false;
  }
  out = value->get<bool>();
  return true;
}

bool FieldReader::int64(std::string_view key, std::int64_t& out) {
  const Json* value = find(key);
  if (!value) return false;
  // nlohmann's parser stores non-negative integers as unsigned, so these need the upper bound:
  // 9223372036854775807 fits, 9223372036854775808 does not. Numbers written as 1.0 or 1e3 are
  // stored as floats and refused.
  const bool fits =
      value->is_number_integer() &&
      (!value->is_number_unsigned() ||
       value->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
  if (!fits) {
    typeError(key, *value, "int64");
    return false;
  }
  out = value->get<std::int64_t>();
  return true;
}

bool FieldReader::float64(std::string_view key, double& out) {
  const Json* value = find(key);
  if (!value) return false;
  if (!value->is_number()) {
    typeError(key, *value, "float64");
    return false;
  }
  out = value->get<double>();
  return true;
}

bool FieldReader::object(std::string_view key, Json& out) {
  const Json* value = find(key);
  if (!value) return false;
  if (!value->is_object()) {
    typeError(key, *value, "map[string]interface {}");
    return false;
  }
  out = numbersAsDoubles(*value);
  return true;
}

bool FieldReader::stringMap(std::string_view key, Json& out) {
  const Json* value = find(key);
  if (!value) return false;
  if (!value->is_object()) {
    typeError(key, *value, "map[string]string");
    return false;
  }
  for (const auto& element : *value) {
    if (!element.is_string()) {
      // The error names the field that holds the map, not the entry. A null entry is refused here
      // as well.
      typeError(key, element, "string");
      return false;
    }
  }
  out = *value;
  return true;
}

Json numbersAsDoubles(Json value) {
  convertNumbers(value);
  return value;
}

}  // namespace veze::json
