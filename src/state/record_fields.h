#pragma once

#include <string>
#include <string_view>

#include "base/json_writer.h"
#include "base/time.h"

namespace veze::state {

// Writers for keys that are left out when empty (empty string, false, 0).
void writeOmitEmpty(json::Writer& writer, std::string_view key, const std::string& value);
void writeOmitEmpty(json::Writer& writer, std::string_view key, bool value);
void writeOmitEmpty(json::Writer& writer, std::string_view key, std::int64_t value);
void writeOmitEmpty(json::Writer& writer, std::string_view key, double value);
// Times are always written, a zero time as "0001-01-01T00:00:00Z".
void writeTime(json::Writer& writer, std::string_view key, const Timestamp& value);

}  // namespace veze::state
