// Keeps the engine told that the active session is alive, with its latest
// token figures, and pauses the session after the user's chosen idle time.
// Nothing here is spooled: a heartbeat that does not get through is simply
// not sent, and a pause the engine did not accept is never recorded locally.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <stop_token>

#include "base/error.h"
#include "state/session_state.h"

namespace veze::heartbeat {

inline constexpr std::chrono::seconds kSessionHeartbeatPeriod{10};

// Sends one heartbeat `period` after the start and after every tick until
// stopped; failures are printed on `err` and never end the task. After
// each tick `releaseMemory`, when present, hands back what it brought in.
void runSessionHeartbeat(std::stop_token stop, std::ostream& err,
                         std::chrono::milliseconds period = kSessionHeartbeatPeriod,
                         const std::function<void()>& releaseMemory = {});

// One heartbeat for the active session; nothing at all without one. After
// the engine accepted it, the idle check runs on the updated record.
Status emitSessionHeartbeat(std::ostream& err);

// Pauses `session` (in place and on disk) when it has been idle for the
// preferences' limit and the engine accepted the pause.
Status CheckIdleTimeout(state::SessionState& session, std::ostream& err);

}  // namespace veze::heartbeat
