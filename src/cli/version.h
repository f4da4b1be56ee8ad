// `version`: prints the agent version with the platform's OS and CPU names.
#pragma once

#include <memory>

#include "cli/command.h"

namespace veze::cli {

std::unique_ptr<Command> versionCommand();

}  // namespace veze::cli
