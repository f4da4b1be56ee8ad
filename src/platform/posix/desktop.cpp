/*
 * Gives a fixed answer on POSIX; no console is examined.
 */
#include "platform/desktop.h"

namespace veze::platform {

bool startedFromDesktopShell() { return false; }

}  // namespace veze::platform
