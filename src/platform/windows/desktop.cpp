// A double-click in the desktop shell starts the executable as a child of
// explorer.exe; a console, a tool or a script starts it from anything else.
// Counting the processes on the console instead would misfire wherever the
// console is made for this process alone although a terminal started it
// (Wine in a Unix terminal, some terminal emulators).
#include "platform/desktop.h"

#include <windows.h>

#include <tlhelp32.h>

#include <string_view>

namespace veze::platform {
namespace {

constexpr std::wstring_view kDesktopShell = L"explorer.exe";

}  // namespace

bool startedFromDesktopShell() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  const DWORD self = GetCurrentProcessId();
  DWORD parent = 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
  }
  bool fromShell = false;
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); parent != 0 && more;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == parent) {
      fromShell = CompareStringOrdinal(entry.szExeFile, -1, kDesktopShell.data(),
                                       static_cast<int>(kDesktopShell.size()), TRUE) == CSTR_EQUAL;
      break;
    }
  }
  CloseHandle(snapshot);
  return fromShell;
}

}  // namespace veze::platform
