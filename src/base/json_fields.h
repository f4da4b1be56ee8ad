// Typed field reads on simdjson on-demand values with the rules of a strict
// struct decoder: null leaves the target untouched, a value of another type
// (or an integer that does not fit) is an error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <simdjson.h>

namespace veze::json {

bool isNull(simdjson::ondemand::value& value);
// True once nothing but white space follows the value just read.
bool fullyConsumed(simdjson::ondemand::document& doc);
// False on a type error.
bool readString(simdjson::ondemand::value value, std::string& out);
// The same as a view into the parser's buffer, valid until it parses the
// next document.
bool readString(simdjson::ondemand::value value, std::string_view& out);
bool readInt64(simdjson::ondemand::value value, std::int64_t& out);
// Key comparison as such decoders do it: exact, else ignoring ASCII case.
bool keyIs(std::string_view key, std::string_view name);

// Calls `visit(key, value)` for each member in order; false when a member
// does not decode or a visit refuses it.
template <typename Visit>
bool forEachMember(simdjson::ondemand::object object, Visit&& visit) {
  for (auto field : object) {
    std::string_view key;
    simdjson::ondemand::value value;
    if (field.unescaped_key().get(key) || field.value().get(value)) return false;
    if (!visit(key, value)) return false;
  }
  return true;
}

// The same for a nested value: null reads as an empty object, any other
// kind of value is a type error.
template <typename Visit>
bool forEachMember(simdjson::ondemand::value value, Visit&& visit) {
  if (isNull(value)) return true;
  simdjson::ondemand::object object;
  if (value.get_object().get(object)) return false;
  return forEachMember(object, std::forward<Visit>(visit));
}

}  // namespace veze::json
