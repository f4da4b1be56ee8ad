// Interrupt and termination notification for foreground servers.
#pragma once

namespace veze::platform {

// From the first call on, an interrupt (Ctrl+C) or termination request no
// longer ends the process; it is remembered instead.
void catchStopSignals();
// Blocks until such a request arrives (catchStopSignals must run first).
void waitForStopSignal();

}  // namespace veze::platform
