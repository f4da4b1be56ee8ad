// Whether a program can be started by its bare name, as a shell would find
// it on the search path.
#pragma once

#include <string_view>

namespace veze::platform {

// True when a folder of PATH holds an executable named `name`: on Windows
// the name itself when it already carries one of the PATHEXT extensions, or
// the name with one of them (".com;.exe;.bat;.cmd" when PATHEXT is unset);
// elsewhere a non-folder entry with an execute bit. Relative and empty PATH
// entries are not searched, so a checked-out repository cannot make a tool
// look installed. Every error reads as "not found".
bool onSearchPath(std::string_view name);

}  // namespace veze::platform
