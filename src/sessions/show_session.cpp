/*
 * Prints the active session's id, or its id and goal as one JSON line, and fails when there is
 * none.
 */
#include <fmt/format.h>
#include <fmt/ostream.h>

#include "base/strings.h"
#include "sessions/active_session.h"
#include "sessions/commands.h"
#include "state/session_state.h"

namespace veze::sessions {

Status showSession(bool asJson, std::ostream& out) {
  const auto loaded = state::LoadSession();
  if (!loaded.active) return fail(std::string(kNoActiveSession));
  if (asJson) {
    // Doubled braces are fmt's escape for literal ones; quoteGo adds the surrounding quotes
    // itself.
    fmt::print(out, "{{\"session_id\":{},\"goal\":{}}}\n", quoteGo(loaded.state.sessionId),
               quoteGo(loaded.state.goal));
  } else {
    fmt::print(out, "{}\n", loaded.state.sessionId);
  }
  return {};
}

}  // namespace veze::sessions
