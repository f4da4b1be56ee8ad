// `veze budget [--local]`: the user's budgets as the engine tracks them and
// the on-device control posture. It never fails: without the engine's list
// it prints the posture and points to the dashboard.
#pragma once

#include <ostream>

namespace veze::budget {

// Asks the engine for the budget list and prints it; false, with nothing
// printed, when there are no credentials, the engine cannot be reached or
// refuses, or the answer does not decode or reports an error.
bool printRemoteBudgets(std::ostream& out);

// The nudge and confirm-gate switches as the preferences hold them.
void printPosture(std::ostream& out);

// The command: the list unless `local`, then the posture; the dashboard
// line whenever the list was not printed.
void runBudget(bool local, std::ostream& out);

}  // namespace veze::budget
