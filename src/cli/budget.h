// Budgets: the budget listing and the on-device nudge and confirm-gate
// switches.
#pragma once

#include <memory>

#include "cli/command.h"

namespace veze::cli {

std::unique_ptr<Command> nudgeCommand();
std::unique_ptr<Command> gateCommand();
std::unique_ptr<Command> budgetCommand();

}  // namespace veze::cli
