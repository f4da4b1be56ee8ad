// Where token telemetry plugs into the hook path. The telemetry module sets
// these when it is linked in; while a slot is empty, emit skips that step.
#pragma once

#include <functional>
#include <string_view>

#include "base/error.h"
#include "hooks/hook_input.h"

namespace veze::hooks {

struct TelemetrySeam {
  // Distils the turn's token usage from the transcript (Stop, SessionEnd).
  std::function<Status(std::string_view sessionId, std::string_view tool, const HookStdin& input)>
      runEmitTelemetryWithHook;
  // Starts the detached Copilot finaliser for an ended session.
  std::function<void(std::string_view sessionId)> spawnCopilotFinalizer;
  // Sends usage of Copilot sessions that ended without it.
  std::function<void(std::string_view sessionId)> maybeSweepCopilotBackfill;
};

TelemetrySeam& telemetrySeam();

}  // namespace veze::hooks
