/*
 * Clears a pause from the local record if there is one, then acknowledges the refocus to the
 * engine.
 */
#include "sessions/active_session.h"
#include "sessions/commands.h"
#include "sessions/steer.h"
#include "signals/packet.h"

namespace veze::sessions {

Status refocus(std::ostream& out) {
  auto loaded = state::LoadSession();
  if (!loaded.active) {
    printNoActiveSession(out);
    return {};
  }
  state::SessionState& record = loaded.state;
  // A session that isn't paused needs no save, but its acknowledgement is still sent with the
  // goal.
  if (record.paused) {
    record.paused = false;
    record.contextSnapshotId.clear();
    if (auto saved = saveSessionRecord(record); !saved) return saved;
  }
  const Steer steer{.signalType = signals::kRefocusAck, .done = "refocused", .acceptedHint = ""};
  return sendSteer(steer, record.sessionId, {{"goal", record.goal}}, out);
}

}  // namespace veze::sessions
