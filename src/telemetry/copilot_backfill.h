// Refinalizing ended Copilot sessions: one "session-refinalize" signal per
// session with the final usage of its shutdown event, sent by a detached
// finaliser started at session end and, for sessions whose end was missed,
// by a rate-limited sweep. A marker file per session keeps it to one.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "telemetry/copilot_log.h"
#include "transport/client.h"

namespace veze::telemetry {

enum class RefinalizeOutcome {
  kRetry,    // not marked; tried again later
  kSent,     // accepted with an answer of no known status
  kDone,     // the engine applied it, now or before
  kRefused,  // the engine will never take it
};

// How the engine's answer settles an attempt. `transportFailed` is true
// when no base URL gave an answer; `logAge` is how long ago the session's
// log last changed (a young log may not have reached the engine yet).
RefinalizeOutcome refinalizeOutcome(bool transportFailed, long status, std::string_view body,
                                    std::chrono::seconds logAge);

// Posts the signal for `sessionId` to "/signal" on the engine base URLs,
// signed for that session (the signer's session id is set to it), outside
// the spool.
RefinalizeOutcome sendCopilotRefinalize(transport::Signer& signer, std::string_view sessionId,
                                        const CopilotSessionFinal& final,
                                        std::filesystem::file_time_type logModified);

// Starts this executable detached as `_finalize-copilot --session <id>`;
// failures are ignored.
void spawnCopilotFinalizer(std::string_view sessionId);

// Waits up to `limit` for the session's shutdown usage, polling every 2 s,
// and refinalizes it once it appears. Never fails.
void finalizeCopilotSessionNow(std::string_view sessionId, std::chrono::seconds limit);

// Sweeps when the last sweep is over 90 s old: at most 3 recent ended
// sessions other than the current one, within 8 s.
void maybeSweepCopilotBackfill(std::string_view currentSessionId);
void sweepCopilotBackfill(std::string_view currentSessionId, const std::filesystem::path& markerDir);

// "copilot-backfill" in the data directory.
std::filesystem::path copilotMarkerDir();
bool copilotSweepDue(const std::filesystem::path& markerDir);
void touchCopilotSweep(const std::filesystem::path& markerDir);
bool copilotAlreadyBackfilled(const std::filesystem::path& markerDir, std::string_view sessionId);
void copilotMarkBackfilled(const std::filesystem::path& markerDir, std::string_view sessionId);

}  // namespace veze::telemetry
