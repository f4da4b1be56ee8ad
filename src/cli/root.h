// The whole command tree of the executable.
#pragma once

#include <memory>

#include "cli/command.h"

namespace veze::cli {

// Builds the root command `veze` with every sub-command. Cheap: no file,
// network or library initialisation happens here.
std::unique_ptr<Command> buildRootCommand();

}  // namespace veze::cli
