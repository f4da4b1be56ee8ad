// Durable posting: the one way hook-side code sends to the engine. A request
// is queued in the spool before it is sent and stays there until the engine
// accepts it; older queued requests get another chance first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "spool/spool.h"
#include "transport/client.h"

namespace veze::delivery {

// Queues the request, replays the spool, sends the request and removes it
// once the engine accepted it (status below 400). When the engine cannot
// take it, or the process may not reach the engine now (see
// EngineTraffic), the request stays queued and the answer is status 202
// with the neutral reply and no error. Only when the spool cannot be written
// and delivery failed too is the attempt's status and reply returned with
// the spool's error.
transport::CallResult postEngineDurable(std::string_view kind, std::string_view path,
                                        std::string_view sessionId, const transport::Signer& signer,
                                        std::string_view body);

// Queues a request this process will post itself, ahead of any engine
// traffic, so that a process stopped at any later moment loses nothing.
// This process's replays leave the entry alone; posting the same request
// later finds it queued.
Result<spool::Pending> queueOwnRequest(std::string_view kind, std::string_view path,
                                       std::string_view sessionId, std::string_view body);

// A hook process: every engine request from here on shares one time budget
// and the memory of failed base URLs, and a silent engine pauses later hooks.
void boundHookEngineTraffic();

// Gives the ten oldest queued requests whose back-off has run out another
// delivery, each signed afresh for its own session, skipping this process's
// own requests. Stops when the process may not reach the engine any more.
// Never fails.
void replayEngineSpool();

// What stands in for the engine's reply while a request waits in the spool:
// `{"queued":true}` for telemetry, an engine-shaped "log" decision otherwise.
std::string neutralQueuedResponse(std::string_view kind);

// The error's message, else "HTTP <status>: <first 180 bytes of the trimmed
// body>".
std::string deliveryErrorMessage(long status, std::string_view body, const std::optional<Error>& error);

}  // namespace veze::delivery
