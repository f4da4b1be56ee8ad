#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "base/time.h"

namespace veze::state {

// The active session, kept in "session.json" in the data directory. There is
// at most one per user; an empty session id means none.
struct SessionState {
  std::string sessionId;
  std::string goal;  // already scrubbed of personal data
  Timestamp startedAt;
  bool paused = false;
  std::string source;  // the tool that started the session
  std::string contextSnapshotId;
  std::int64_t tokensUsed = 0;
  std::int64_t tokenBudget = 0;
  double contextPct = 0;
  Timestamp lastSignalAt;
  Timestamp lastUserSignalAt;  // the idle-pause clock
  std::string headRefAtStart;
  std::string repoDir;
};

// The record as loaded, and whether it names a session.
struct LoadedSession {
  SessionState state;
  bool active = false;
};

// Writes "session.json" (0600) as compact JSON, creating the data directory
// (0700). Empty strings, false and 0 are left out; times are always written,
// a zero time as "0001-01-01T00:00:00Z".
Status SaveSession(const SessionState& state);
// A missing, unreadable or undecodable file loads as an empty record that
// is not active; otherwise active when the session id is not empty.
LoadedSession LoadSession();
// Removes "session.json"; a missing file is success.
Status ClearSession();

}  // namespace veze::state
