// Lenient number reading for engine replies, which may send a figure as a
// number or as a string holding one.
#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace veze::hooks {

// A string trimmed and parsed as a decimal integer, an integer unchanged, a
// float truncated toward zero; nullopt for anything else.
std::optional<std::int64_t> intFromAny(const nlohmann::json& value);
// A string trimmed and parsed as a decimal float, any number converted.
std::optional<double> floatFromAny(const nlohmann::json& value);

}  // namespace veze::hooks
