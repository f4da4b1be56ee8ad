/*
 * Picks the session a command acts on, saves the local record and prints the notice for having
 * none.
 */
#include "sessions/active_session.h"

namespace veze::sessions {

std::string targetSession(std::string_view explicitId) {
  if (!explicitId.empty()) return std::string(explicitId);
  // Read only without an explicit id, so naming a session needs no active one.
  auto loaded = state::LoadSession();
  return loaded.active ? loaded.state.sessionId : std::string();
}

Status saveSessionRecord(const state::SessionState& record) {
  if (auto saved = state::SaveSession(record); !saved)
    return fail(saved.error().wrap("saving session state"));
  return {};
}

void printNoActiveSession(std::ostream& out) { out << "veze: " << kNoActiveSession << '\n'; }

}  // namespace veze::sessions
