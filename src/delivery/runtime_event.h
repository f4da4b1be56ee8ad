// Spool runtime events: best-effort reports to the engine of what the spool
// did with a request, carrying the spool's counters after the step.
#pragma once

#include <string>
#include <string_view>
#include <thread>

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

// An event posted from a thread of its own, on a connection of its own,
// while the caller sends the request it reports on: its round trip then
// overlaps the request's instead of preceding it. Its document is fixed
// when it starts, with the spool's counters of that moment; it is sent
// under the same conditions as above.
class SpoolRuntimeEventAlongside {
 public:
  SpoolRuntimeEventAlongside() = default;  // no event
  SpoolRuntimeEventAlongside(std::string_view outcome, std::string_view sessionId,
                             const transport::Client& client, const nlohmann::json& details);
  // Returns once the engine answered the event or it was given up: an
  // event that must reach the engine after this one waits here first.
  void wait();

 private:
  std::jthread poster_;
};

// The event document, keys in ascending order, "ts" to the second in UTC.
Result<std::string> encodeSpoolRuntimeEvent(std::string_view outcome, std::string_view sessionId,
                                            const spool::SpoolStats& stats, const nlohmann::json& details,
                                            const Timestamp& at);

}  // namespace veze::delivery
