// Copilot's per-session event logs ("events.jsonl" in a session-state
// folder named after the session): the usage of each model call, and the
// session's final usage per model from its shutdown event.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "telemetry/line_reader.h"
#include "telemetry/turn.h"

namespace veze::telemetry {

struct CopilotModelUsage {
  std::string model;
  std::int64_t input = 0;
  std::int64_t output = 0;
  std::int64_t cacheRead = 0;
  std::int64_t cacheWrite = 0;
  std::int64_t turns = 0;
  friend bool operator==(const CopilotModelUsage&, const CopilotModelUsage&) = default;
};

struct CopilotSessionFinal {
  std::string primaryModel;
  std::vector<CopilotModelUsage> models;
  bool hasUsage() const { return !models.empty(); }
};

// ~/.copilot/session-state, then ~/.config/github-copilot/session-state;
// none when the home directory is unknown.
std::vector<std::filesystem::path> copilotSessionStateDirs();
// The session's log path in each root, in root order; none for a blank id,
// "." or "..", or one holding a path separator.
std::vector<std::filesystem::path> copilotTranscriptPaths(std::string_view sessionId);
// The first of those that exists as a regular file.
std::optional<std::filesystem::path> findCopilotTranscriptPath(std::string_view sessionId);

// One turn per model call: each "session.usage_record" event, and each
// "assistant.message" with output tokens whose call has no usage record.
// A line over 10 MiB or a read failure is an error.
Result<std::vector<TelemetryTurn>> parseCopilotTranscriptTurns(ReadBytes source);

// The usage of the last "session.shutdown" event in the log; no usage when
// there is none or it reports nothing.
CopilotSessionFinal parseCopilotSessionFinal(ReadBytes source);

}  // namespace veze::telemetry
