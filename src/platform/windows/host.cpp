/*
 * Gives the computer's name and the process id; a failed name lookup yields an empty string.
 */
#include "platform/host.h"

#include <windows.h>

#include "platform/windows/win_text.h"

namespace veze::platform {

std::string hostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size)) return "";
  // On success the size excludes the terminator.
  return narrow(std::wstring_view(name, size));
}

std::int64_t processId() { return static_cast<std::int64_t>(GetCurrentProcessId()); }

}  // namespace veze::platform
