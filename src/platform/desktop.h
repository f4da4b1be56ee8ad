#pragma once

namespace veze::platform {

// True when the process owns its console alone, as when a user starts the
// executable by double-clicking it instead of from a terminal. Always false
// where programs are not started that way.
bool startedFromDesktopShell();

}  // namespace veze::platform
