#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/time.h"

namespace veze::json {

// Parses a document after replacing invalid UTF-8 with U+FFFD, so text from
// other tools with stray bytes still decodes. Syntax errors carry the exact
// messages of Go's scanner ("invalid character 'x' looking for beginning of
// value", "unexpected end of JSON input").
// Escaped lone surrogates ("\ud83d" cut from its pair) decode as U+FFFD.
Result<nlohmann::json> parse(std::string_view text);

// Decodes the fields of one record from a parsed document with the rules of
// a lenient struct decoder:
// - keys match exactly, else ignoring ASCII letter case;
// - a JSON null or an absent key leaves the field untouched;
// - a value of the wrong type leaves the field untouched and records the
//   first such error (decoding of the other fields goes on);
// - integers accept only JSON integers that fit the target type;
// - a document that is not an object is itself a type error.
class FieldReader {
 public:
  // `record` names the record in error messages as Go does: qualified for a
  // document of the wrong kind ("state.SessionState"), by its bare name in
  // a field's error ("SessionState.goal").
  FieldReader(const nlohmann::json& document, std::string_view record);

  // Each returns whether the field was present and decoded (non-null, right type).
  bool string(std::string_view key, std::string& out);
  bool boolean(std::string_view key, bool& out);
  bool int64(std::string_view key, std::int64_t& out);
  bool float64(std::string_view key, double& out);
  // An RFC 3339 time held in a string; a malformed one is a decoding error.
  bool time(std::string_view key, Timestamp& out);
  // A JSON object (possibly empty). Numbers inside are kept as doubles, as a
  // free-form decoder would hold them.
  bool object(std::string_view key, nlohmann::json& out);
  // An object whose values are all strings.
  bool stringMap(std::string_view key, nlohmann::json& out);
  // The raw value, whatever its type (null counts as absent).
  const nlohmann::json* find(std::string_view key) const;

  // The first decoding error, if any.
  const std::optional<Error>& error() const { return error_; }

 private:
  void typeError(std::string_view key, const nlohmann::json& value, std::string_view want);

  const nlohmann::json& document_;
  std::string record_;
  std::optional<Error> error_;
};

// How a decoder names a value's kind in its type errors: "object", "array",
// "string", "bool", "null" or "number".
std::string_view kindName(const nlohmann::json& value);

// Converts every number in a free-form tree to a double, as a decoder into
// untyped values does.
nlohmann::json numbersAsDoubles(nlohmann::json value);

}  // namespace veze::json
