// `connect <tool|all>`: installs one tool's adapter, or every adapter.
#pragma once

#include <memory>

#include "cli/command.h"

namespace veze::cli {

std::unique_ptr<Command> connectCommand();

}  // namespace veze::cli
