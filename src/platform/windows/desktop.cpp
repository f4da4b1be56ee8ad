#include "platform/desktop.h"

#include <windows.h>

namespace veze::platform {

// A console opened for this process alone lists one process; a console
// shared with the shell that started us lists at least two.
bool startedFromDesktopShell() {
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}

}  // namespace veze::platform
