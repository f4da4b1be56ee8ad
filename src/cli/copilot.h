// `_finalize-copilot`: the detached helper that the Copilot SessionEnd hook
// starts to collect the session's final usage.
#pragma once

#include <memory>

#include "cli/command.h"

namespace veze::cli {

std::unique_ptr<Command> finalizeCopilotCommand();

}  // namespace veze::cli
