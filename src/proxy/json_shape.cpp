/*
 * Parses JSON and checks it against a table of expected fields, walking nested objects and lists
 * recursively and stopping at the first mismatch. The check and the lenient readers find fields
 * through the same lookup, so a key accepted in another letter case is also read that way. Readers
 * return an empty string or 0 for whatever they cannot use.
 */
#include "proxy/json_shape.h"

#include <fmt/format.h>

#include <limits>
#include <optional>

#include "base/json_read.h"
#include "base/strings.h"

namespace veze::proxy {
namespace {

using Json = nlohmann::json;
using Kind = ShapeField::Kind;

// The parser holds non-negative integers as unsigned, so the upper bound needs its own test:
// 9223372036854775807 fits, 9223372036854775808 does not. A number written as 1.0 is a float and
// is refused.
bool fitsInt64(const Json& value) {
  return value.is_number_integer() &&
         (!value.is_number_unsigned() ||
          value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
}

bool matches(const Json& value, Kind kind) {
  switch (kind) {
    case Kind::kString:
      return value.is_string();
    case Kind::kBool:
      return value.is_boolean();
    case Kind::kInt:
      return fitsInt64(value);
    case Kind::kAny:
      return true;
    case Kind::kObject:
      return value.is_object();
    case Kind::kList:
      return value.is_array();
  }
  return false;
}

// Spells the type as Go would, for the error text; object and list fields must have nested set,
// since it is dereferenced here and in check.
std::string typeName(const ShapeField& field) {
  switch (field.kind) {
    case Kind::kString:
      return "string";
    case Kind::kBool:
      return "bool";
    case Kind::kInt:
      return "int";
    case Kind::kAny:
      return "interface {}";
    case Kind::kObject:
      return "proxy." + std::string(field.nested->name);
    case Kind::kList:
      return "[]proxy." + std::string(field.nested->name);
  }
  return "";
}

// Walks the value; `path` is the dotted field path from the document's root.
std::optional<Error> check(const Json& object, const Shape& shape, const std::string& path) {
  for (const ShapeField& field : shape.fields) {
    const Json* value = member(object, field.key);
    // Absent and null both arrive as nullptr, so no field is mandatory.
    if (value == nullptr) continue;
    // A key "b" inside "a" is reported as "a.b". List elements get no index, so all elements of a
    // list share one path.
    const std::string fieldPath = path.empty() ? std::string(field.key) : path + "." + std::string(field.key);
    if (!matches(*value, field.kind)) {
      // For integer fields the offending number itself is shown, as in "number 1.5"; other
      // mismatches name only the kind found.
      const std::string found = field.kind == Kind::kInt && value->is_number()
                                    ? "number " + value->dump()
                                    : std::string(json::kindName(*value));
      return Error(fmt::format("json: cannot unmarshal {} into Go struct field {}.{} of type {}", found,
                               shape.name, fieldPath, typeName(field)));
    }
    if (field.kind == Kind::kObject) {
      if (auto error = check(*value, *field.nested, fieldPath)) return error;
    } else if (field.kind == Kind::kList) {
      for (const Json& element : *value) {
        // A null element passes, as a null field does, so code reading the list can still meet
        // one.
        if (element.is_null()) continue;
        if (!element.is_object()) {
          return Error(fmt::format("json: cannot unmarshal {} into Go struct field {}.{} of type proxy.{}",
                                   json::kindName(element), shape.name, fieldPath, field.nested->name));
        }
        if (auto error = check(element, *field.nested, fieldPath)) return error;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

// An exact key wins over other spellings; otherwise the first match in the object's key order is
// taken. An exact key holding null ends the search with nullptr, even if another spelling has a
// value. The pointer refers into object and is valid only as long as that value stays in place.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end()) {
    for (it = object.begin(); it != object.end(); ++it) {
      if (equalsIgnoreCaseAscii(it.key(), key)) break;
    }
  }
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string stringAt(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

std::int64_t intAt(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  // The range test comes before the conversion, which would otherwise wrap a large unsigned number
  // into a negative one.
  return value != nullptr && fitsInt64(*value) ? value->get<std::int64_t>() : 0;
}

Result<Json> parseShaped(std::string_view text, const Shape& shape) {
  auto document = json::parse(text);
  if (!document) return fail(document.error());
  // A bare null document succeeds; member then returns nullptr for every key, because null is not
  // an object.
  if (document->is_null()) return document;
  if (!document->is_object()) {
    return fail(fmt::format("json: cannot unmarshal {} into Go value of type proxy.{}",
                            json::kindName(*document), shape.name));
  }
  if (auto error = check(*document, shape, "")) return fail(*error);
  return document;
}

}  // namespace veze::proxy
