// The one-turn payload that event-based plug-ins pass on the command line.
#pragma once

#include <optional>
#include <string_view>

#include "base/error.h"
#include "telemetry/turn.h"

namespace veze::telemetry {

// The turn the payload describes; nullopt when it describes none (blank
// text, model or turn id, or every count zero). Malformed JSON, or a value
// of the wrong type, is the decoding error.
Result<std::optional<TelemetryTurn>> parseExplicitTelemetryPayload(std::string_view text);

}  // namespace veze::telemetry
