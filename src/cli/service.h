// The background service: the daemon itself (`heartbeat`) and switching
// the scheduled service on and off.
#pragma once

#include <memory>

#include "cli/command.h"

namespace veze::cli {

std::unique_ptr<Command> heartbeatCommand();
std::unique_ptr<Command> onCommand();
std::unique_ptr<Command> offCommand();

}  // namespace veze::cli
