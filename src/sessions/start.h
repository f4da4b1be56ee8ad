// Starting a session from the command line, or resuming a paused one, and
// announcing it to the engine with a "session-start" signal.
#pragma once

#include <ostream>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "transport/client.h"

namespace veze::sessions {

// Sends one "session-start" signal for `sessionId` straight to the engine.
// Fails when it cannot be encoded or sent, or when the engine refuses it,
// with the message the user is shown.
Status emitSessionStartSignal(const transport::Signer& signer, std::string_view sessionId,
                              std::string_view tool, nlohmann::json payload);

// Starts a session with `goal` (may be empty), resumes the paused one, or
// reports the one already active, printing one line per step to `out`.
// The local record is written first and stays whatever the engine says;
// only saving and encoding failures are errors.
Status runOn(std::string_view goal, std::ostream& out);

}  // namespace veze::sessions
