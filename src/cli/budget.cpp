/*
 * Declares the three budget commands for the command line and connects each to its handler. The
 * builders hold wording, argument limits and flags, while the work happens in the budget namespace
 * once the action runs. The caller owns the returned command and can place it in the command tree.
 */
#include "cli/budget.h"

#include <fmt/format.h>

#include "budget/budget_command.h"
#include "budget/switches.h"
#include "config/deployment.h"

namespace veze::cli {
namespace {

// The same words that the switch handler compares against, so a new one has to be added in both
// places. Both switch commands copy this list into their specification.
const std::vector<std::string> kSwitchArguments = {"on", "off", "status"};

}  // namespace

std::unique_ptr<Command> nudgeCommand() {
  // The limit of one argument still admits none, which the handler takes as "status". The
  // handler's status is returned as it is, so an unknown word or a failed save makes the command
  // fail.
  return std::make_unique<Command>(CommandSpec{
      .use = "nudge [on|off|status]",
      .shortHelp = "Enable/disable non-blocking budget nudges in your terminal.",
      .longHelp = fmt::format("Budget nudges print a brief, non-blocking suggestion (e.g. switch to a "
                              "cheaper model) when your AI spend "
                              "approaches a budget you set at {}. Off by default. Nudges never block or "
                              "close your session — they only "
                              "print a line you can ignore.",
                              config::kDashboardGoalsUrl),
      .args = ArgRule::atMost(1),
      .action = [](Invocation& in) { return budget::runNudge(in.args, in.out); },
      .validArgs = kSwitchArguments,
  });
}

std::unique_ptr<Command> gateCommand() {
  // Same shape as the nudge command; the action differs only in the handler, which picks the other
  // preference.
  return std::make_unique<Command>(CommandSpec{
      .use = "gate [on|off|status]",
      .shortHelp = "Enable/disable a budget confirm-gate (ask before tools when over budget).",
      .longHelp = fmt::format("When ON and you've passed a budget you set at {}, Claude Code asks you to "
                              "confirm before the next tool "
                              "runs so you can decide to keep spending or stop. Off by default. It never "
                              "blocks a tool outright or closes "
                              "your session — you can always approve. On agents that don't support confirm "
                              "prompts it just prints a "
                              "warning.",
                              config::kDashboardGoalsUrl),
      .args = ArgRule::atMost(1),
      .action = [](Invocation& in) { return budget::runGate(in.args, in.out); },
      .validArgs = kSwitchArguments,
  });
}

std::unique_ptr<Command> budgetCommand() {
  auto command = std::make_unique<Command>(CommandSpec{
      .use = "budget",
      .shortHelp = "List your budgets with period-to-date spend.",
      .longHelp =
          "Lists the budgets you've set (user, project, organization, team) with live period-to-date spend, "
          "plus which on-device controls are enabled (nudge, confirm-gate). VEZE tracking always keeps "
          "running "
          "and VEZE never closes or kills your session. Use --local to show only on-device posture (no "
          "network).",
      .args = ArgRule::none(),
      .action = [](Invocation& in) -> Status {
        // The handler returns nothing and deals with an unreachable engine itself, so this command
        // reports success even when no list could be printed. The flag name must match the one
        // declared below.
        budget::runBudget(in.flags.getBool("local"), in.out);
        return {};
      },
  });
  // Flags belong to the command object, not to its specification, so this one is added once the
  // command exists. Being boolean, it does not consume the word after it.
  command->flags().addBool("local", "show only on-device control posture (no network call)");
  return command;
}

}  // namespace veze::cli
