// The background service: the daemon itself (`heartbeat`), switching the
// scheduled service on and off, and the adapter refresh after an update.
#pragma once

#include <memory>

#include "cli/command.h"

namespace veze::cli {

std::unique_ptr<Command> heartbeatCommand();
std::unique_ptr<Command> onCommand();
std::unique_ptr<Command> offCommand();
std::unique_ptr<Command> postUpdateRepairCommand();

}  // namespace veze::cli
