// The session commands: declare a goal, pause, refocus,
// finish, and print the active session id.
#pragma once

#include <memory>

#include "cli/command.h"

namespace veze::cli {

std::unique_ptr<Command> setGoalCommand();
std::unique_ptr<Command> pauseCommand();
std::unique_ptr<Command> refocusCommand();
std::unique_ptr<Command> doneCommand();
std::unique_ptr<Command> sessionCommand();

}  // namespace veze::cli
