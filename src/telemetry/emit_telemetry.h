// `veze emit --telemetry`: turns the token usage of a transcript, a Copilot
// event log or one explicit payload into one "/telemetry" record per turn,
// each sent once per source.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "hooks/hook_input.h"

namespace veze::telemetry {

struct TelemetryFlags {
  std::string session;
  std::string tool;
  std::string transcript;
  std::string payload;
};

// Reads the hook input from standard input, then runs as below.
Status runEmitTelemetry(const TelemetryFlags& flags);

// One run over the flags and the hook input: resolves the session, sends
// the explicit payload's turn or every transcript turn not yet in the
// source's cursor, and records each delivered turn at once. Fails with the
// first delivery or engine error after trying every turn; a transcript
// that does not exist yet sends nothing.
Status runEmitTelemetryWithHook(const TelemetryFlags& flags, const hooks::HookStdin& input);

// Makes sure a session record exists for a session that started without a
// SessionStart hook; another tool's active session is left alone.
void ensureLifecycleSession(std::string_view sessionId, std::string_view tool);

}  // namespace veze::telemetry
