// Standard input on Windows.

#include "platform/console.h"

#include <windows.h>

namespace veze::platform {

bool stdinIsInteractive() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return true;
  return GetFileType(input) == FILE_TYPE_CHAR;
}

std::string readAllStdin() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return "";
  std::string content;
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(input, buffer, sizeof buffer, &read, nullptr)) {
      // A closed pipe is the writer's end of file.
      return GetLastError() == ERROR_BROKEN_PIPE ? content : "";
    }
    if (read == 0) return content;
    content.append(buffer, read);
  }
}

}  // namespace veze::platform
