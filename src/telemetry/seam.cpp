/*
 * Connects the hook code to telemetry by assigning the shared seam's callbacks, which take effect
 * once the install function has run.
 */
#include "telemetry/seam.h"

#include "hooks/telemetry_seam.h"
#include "telemetry/copilot_backfill.h"
#include "telemetry/emit_telemetry.h"

namespace veze::telemetry {

void installTelemetrySeam() {
  auto& seam = hooks::telemetrySeam();
  seam.runEmitTelemetryWithHook = [](std::string_view sessionId, std::string_view tool,
                                     const hooks::HookStdin& input) {
    // Transcript and payload stay empty here; only the hook input can supply a source.
    TelemetryFlags flags;
    flags.session = std::string(sessionId);
    flags.tool = std::string(tool);
    return runEmitTelemetryWithHook(flags, input);
  };
  seam.spawnCopilotFinalizer = spawnCopilotFinalizer;
  seam.maybeSweepCopilotBackfill = maybeSweepCopilotBackfill;
}

}  // namespace veze::telemetry
