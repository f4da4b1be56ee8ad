/*
 * Holds the one process-wide set of telemetry slots, created on first use.
 */
#include "hooks/telemetry_seam.h"

namespace veze::hooks {

TelemetrySeam& telemetrySeam() {
  static TelemetrySeam seam;
  return seam;
}

}  // namespace veze::hooks
