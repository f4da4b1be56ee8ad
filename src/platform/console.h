#pragma once

#include <string>

namespace veze::platform {

// True when standard input is an interactive terminal (a character device)
// or cannot be queried: hook input is then not read at all.
bool stdinIsInteractive();
// Reads standard input to its end; "" on failure.
std::string readAllStdin();

}  // namespace veze::platform
