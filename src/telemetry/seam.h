// Plugs token telemetry into the hook path's seam.
#pragma once

namespace veze::telemetry {

void installTelemetrySeam();

}  // namespace veze::telemetry
