// The record the engine receives for one turn, and the values derived for it.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "telemetry/turn.h"

namespace veze::telemetry {

// The provider a model name's prefix implies; "unknown" when none does.
std::string providerFromModel(std::string_view model);
// The turn's own provider when it names one, else the model's.
std::string providerForTurn(const TelemetryTurn& turn);
// The turn's time in UTC, whole seconds, "Z"; the current time when the
// turn's own is missing or malformed.
std::string turnTimestampIso(const TelemetryTurn& turn);
// The compact JSON body posted to "/telemetry" for the turn.
Result<std::string> buildTelemetryBody(std::string_view userId, std::string_view sessionId,
                                       std::string_view tool, const TelemetryTurn& turn);

}  // namespace veze::telemetry
