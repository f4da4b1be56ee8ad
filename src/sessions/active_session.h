// The active session record as the session commands use it.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "base/error.h"
#include "state/session_state.h"

namespace veze::sessions {

inline constexpr std::string_view kNoActiveSession = "no active session (run `veze on` first)";

// `explicitId` when not empty, else the active session's id, else "". An
// explicit id is taken as given, UUID or not.
std::string targetSession(std::string_view explicitId);

// Saves `record`, a failure worded "saving session state: …".
Status saveSessionRecord(const state::SessionState& record);

// "veze: no active session (run `veze on` first)" and a newline.
void printNoActiveSession(std::ostream& out);

}  // namespace veze::sessions
