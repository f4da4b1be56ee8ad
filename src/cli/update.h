// The agent's own installation: updating to the latest signed release and
// uninstalling.
#pragma once

#include <memory>

#include "cli/command.h"

namespace veze::cli {

std::unique_ptr<Command> updateCommand();
std::unique_ptr<Command> uninstallCommand();

}  // namespace veze::cli
