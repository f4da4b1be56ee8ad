// The status command: the device's registration, session, detected tools
// and delivery spool, or a one-line fragment for a tool's status bar.
#pragma once

#include <memory>

#include "cli/command.h"

namespace veze::cli {

std::unique_ptr<Command> statusCommand();

}  // namespace veze::cli
