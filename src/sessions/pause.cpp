/*
 * Marks the active session paused on disk, then announces it through sendSteer. With no active
 * session, or one already paused, it prints a notice and succeeds without sending.
 */
#include <fmt/format.h>
#include <fmt/ostream.h>

#include "sessions/active_session.h"
#include "sessions/commands.h"
#include "sessions/session_id.h"
#include "sessions/steer.h"
#include "signals/packet.h"

namespace veze::sessions {

Status pause(std::ostream& out) {
  auto loaded = state::LoadSession();
  if (!loaded.active) {
    printNoActiveSession(out);
    return {};
  }
  state::SessionState& record = loaded.state;
  if (record.paused) {
    fmt::print(out, "veze: session {} is already paused\n", shortID(record.sessionId));
    return {};
  }
  record.paused = true;
  // The same id goes into the record and the signal, so a later resume can name this snapshot to
  // the engine.
  record.contextSnapshotId = newSessionID();
  if (auto saved = saveSessionRecord(record); !saved) return saved;

  const Steer steer{.signalType = signals::kSessionPause,
                    .done = "session paused",
                    .acceptedHint = " — run `veze on` to resume"};
  return sendSteer(steer, record.sessionId,
                   {{"pause_reason", "explicit"}, {"context_snapshot_id", record.contextSnapshotId}}, out);
}

}  // namespace veze::sessions
