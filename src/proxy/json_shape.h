// The JSON shapes the proxy reads from requests and provider answers, and a
// checker that refuses a value of the wrong type where the shape names one,
// as a strict struct decoder would. `null` is accepted anywhere; keys the
// shape does not name are ignored.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace veze::proxy {

struct Shape;

struct ShapeField {
  enum class Kind { kString, kBool, kInt, kAny, kObject, kList };
  std::string_view key;
  Kind kind;
  const Shape* nested = nullptr;  // kObject: the object's shape; kList: each element's
};

struct Shape {
  std::string_view name;  // "OpenAIRequest", as type errors name it
  std::span<const ShapeField> fields;
};

// Parses `text` and checks it against `shape`. Errors carry the decoder's
// wording: "invalid character ..." for syntax, "json: cannot unmarshal ..."
// for a type.
Result<nlohmann::json> parseShaped(std::string_view text, const Shape& shape);

// The member named `key` (exactly, else ignoring ASCII case), or nullptr when
// absent or null.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key);
std::string stringAt(const nlohmann::json& object, std::string_view key);
std::int64_t intAt(const nlohmann::json& object, std::string_view key);

}  // namespace veze::proxy
