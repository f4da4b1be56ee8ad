// The behaviour of `veze temper [status|basic|full|ultra|off] [--global]`:
// show the level in force and which tools carry the block, set a level, or
// switch Temper off.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"

namespace veze::temper {

// `args` holds at most one positional argument (the command line enforces
// it); `workingDir` chooses the project level file (the current folder when
// empty); `global` writes or removes the global level file instead. Every
// line, warnings included, goes to `out`. Fails only for an unknown
// argument or when the level file cannot be written or removed.
Status runTemperCommand(const std::vector<std::string>& args, bool global,
                        const std::filesystem::path& workingDir, std::ostream& out);

}  // namespace veze::temper
