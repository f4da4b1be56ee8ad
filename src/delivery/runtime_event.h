// Spool runtime events: best-effort reports to the engine of what the spool
// did with a request, carrying the spool's counters after the step.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/time.h"
#include "spool/spool.h"
#include "transport/client.h"

namespace veze::delivery {

// Posts one event for `sessionId` to "/spool-runtime". Nothing is sent
// without a signer, for a blank session id, or when the spool's statistics
// cannot be read, nor when the process may not reach the engine any more
// (see EngineTraffic); the engine's answer is not looked at and the event is
// never queued. `details` is left out when empty.
void emitSpoolRuntimeEvent(std::string_view outcome, std::string_view sessionId,
                           const transport::Signer* signer, const nlohmann::json& details);
// The same through a client the caller already holds, so one flow of
// requests shares its connections.
void emitSpoolRuntimeEvent(std::string_view outcome, std::string_view sessionId,
                           const transport::Client& client, const nlohmann::json& details);

// The event document, keys in ascending order, "ts" to the second in UTC.
Result<std::string> encodeSpoolRuntimeEvent(std::string_view outcome, std::string_view sessionId,
                                            const spool::SpoolStats& stats, const nlohmann::json& details,
                                            const Timestamp& at);

}  // namespace veze::delivery
