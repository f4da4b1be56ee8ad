/*
 * Reads typed values off simdjson's forward-only cursor; each typed read checks for null first, so
 * null succeeds without writing to the target.
 */
#include "base/json_fields.h"

#include "base/strings.h"

namespace veze::json {
bool isNull(simdjson::ondemand::value& value) {
  bool null = false;
  return !value.is_null().get(null) && null;
}

bool fullyConsumed(simdjson::ondemand::document& doc) {
  const char* rest = nullptr;
  return doc.current_location().get(rest) != simdjson::SUCCESS;
}

bool readString(simdjson::ondemand::value value, std::string_view& out) {
  if (isNull(value)) return true;
  std::string_view text;
  if (value.get_string().get(text)) return false;
  out = text;
  return true;
}

bool readString(simdjson::ondemand::value value, std::string& out) {
  // Needed although the view overload checks too: that one returns true for null and leaves text
  // empty, so the assign below would clear out.
  if (isNull(value)) return true;
  std::string_view text;
  if (!readString(value, text)) return false;
  out.assign(text);
  return true;
}

bool readInt64(simdjson::ondemand::value value, std::int64_t& out) {
  if (isNull(value)) return true;
  return !value.get_int64().get(out);
}

bool keyIs(std::string_view key, std::string_view name) {
  return key == name || equalsIgnoreCaseAscii(key, name);
}

}  // namespace veze::json
