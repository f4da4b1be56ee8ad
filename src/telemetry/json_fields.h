// Typed field reads on simdjson on-demand values with the rules of a strict
// struct decoder: null leaves the target untouched, a value of another type
// (or an integer that does not fit) is an error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <simdjson.h>

namespace veze::telemetry {

bool isNull(simdjson::ondemand::value& value);
// True once nothing but white space follows the value just read.
bool fullyConsumed(simdjson::ondemand::document& doc);
// False on a type error.
bool readString(simdjson::ondemand::value value, std::string& out);
bool readInt64(simdjson::ondemand::value value, std::int64_t& out);
// Key comparison as such decoders do it: exact, else ignoring ASCII case.
bool keyIs(std::string_view key, std::string_view name);

}  // namespace veze::telemetry
