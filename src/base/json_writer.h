#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace veze::json {

enum class Style { kCompact, kIndented };

// Streaming JSON writer for everything veze writes: records in the order
// their fields are written, free-form objects (nlohmann trees) in ascending
// key byte order. Strings escape < > & U+2028 U+2029 as \u escapes, control
// characters as \n \r \t \b \f or \u00XX, and invalid UTF-8 bytes as \ufffd.
// Doubles use the shortest round-trip form, with exponent form below 1e-6
// and from 1e21 ("1e-7", "1e+21"). A non-finite double makes finish() fail.
// The indented style uses two spaces and "key": value, like a typical
// pretty printer; neither style adds a trailing newline.
class Writer {
 public:
  explicit Writer(Style style = Style::kCompact);

  Writer& beginObject();
  Writer& endObject();
  Writer& beginArray();
  Writer& endArray();
  Writer& key(std::string_view name);
  Writer& string(std::string_view value);
  Writer& integer(std::int64_t value);
  Writer& unsignedInteger(std::uint64_t value);
  Writer& number(double value);
  Writer& boolean(bool value);
  Writer& null();
  // Any nlohmann value: objects with sorted keys, numbers by their stored type.
  Writer& value(const nlohmann::json& value);

  // The document, or the first encoding error (non-finite number).
  Result<std::string> finish();

 private:
  void beforeValue();
  void newlineAndIndent();
  Writer& endContainer(char close);

  Style style_;
  std::string out_;
  std::string error_;
  // One entry per open container: number of values written in it so far.
  std::vector<std::size_t> counts_;
  bool afterKey_ = false;
};

// Appends the quoted, escaped form of text to out.
void appendQuoted(std::string& out, std::string_view text);
// Appends the number form described above; false for a non-finite value.
bool appendNumber(std::string& out, double value);

// Compact encoding of a free-form value (sorted keys), or the encoding error.
Result<std::string> encode(const nlohmann::json& value, Style style = Style::kCompact);

}  // namespace veze::json
