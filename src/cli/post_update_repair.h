// `_post-update-repair`: the hidden command that the daemon runs, from the
// newly installed executable, to rewrite every adapter after an update.
#pragma once

#include <memory>

#include "cli/command.h"

namespace veze::cli {

std::unique_ptr<Command> postUpdateRepairCommand();

}  // namespace veze::cli
