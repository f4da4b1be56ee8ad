/*
 * Adds single members to a JSON object that the caller has already opened, dropping the key
 * together with an empty value.
 */
#include "state/record_fields.h"

namespace veze::state {

void writeOmitEmpty(json::Writer& writer, std::string_view key, const std::string& value) {
  if (!value.empty()) writer.key(key).string(value);
}

void writeOmitEmpty(json::Writer& writer, std::string_view key, bool value) {
  if (value) writer.key(key).boolean(value);
}

void writeOmitEmpty(json::Writer& writer, std::string_view key, std::int64_t value) {
  if (value != 0) writer.key(key).integer(value);
}

// Negative zero equals 0 and is left out; NaN does not and reaches the writer.
void writeOmitEmpty(json::Writer& writer, std::string_view key, double value) {
  if (value != 0) writer.key(key).number(value);
}

void writeTime(json::Writer& writer, std::string_view key, const Timestamp& value) {
  writer.key(key).string(formatRfc3339Nano(value));
}

}  // namespace veze::state
