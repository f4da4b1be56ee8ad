/*
 * Runs both switch commands through one routine, driven by a constant record for each that holds
 * the preference and its messages. Reading the status leaves the preferences alone, while "on" and
 * "off" load, change and save them.
 */
#include "budget/switches.h"

#include <string_view>

#include <fmt/format.h>

#include "base/strings.h"
#include "prefs/prefs.h"

namespace veze::budget {
namespace {

// One switch: which preference it flips and what it says in each state.
struct Switch {
  // A pointer to member, so the same code can read or write either preference through
  // `stored.*which.flag`.
  bool prefs::Prefs::*flag;
  std::string_view switchedOn;
  std::string_view switchedOff;
  std::string_view statusOn;
  std::string_view statusOff;
};

constexpr Switch kNudge{
    .flag = &prefs::Prefs::nudgeOptIn,
    .switchedOn = "veze: budget nudges ON — you'll see a non-blocking tip when you near a budget.",
    .switchedOff = "veze: budget nudges OFF.",
    .statusOn = "veze: budget nudges are ON.",
    .statusOff = "veze: budget nudges are OFF (run `veze nudge on` to enable).",
};

constexpr Switch kGate{
    .flag = &prefs::Prefs::gateOptIn,
    .switchedOn = "veze: budget confirm-gate ON — you'll be asked to confirm tools while over budget.",
    .switchedOff = "veze: budget confirm-gate OFF.",
    .statusOn = "veze: budget confirm-gate is ON.",
    .statusOff = "veze: budget confirm-gate is OFF (run `veze gate on` to enable).",
};

Status flip(const Switch& which, bool on, std::ostream& out) {
  // Saving takes all the preferences together, so the current ones are loaded first; otherwise
  // flipping one switch would overwrite the other and the idle pause.
  prefs::Prefs stored = prefs::Load();
  stored.*which.flag = on;
  if (auto saved = prefs::Save(stored.nudgeOptIn, stored.gateOptIn, stored.sessionIdlePauseMs); !saved) {
    return fail(saved.error().wrap("saving prefs"));
  }
  // Announced only after the save succeeded, so the message does not claim a change that was not
  // stored.
  out << (on ? which.switchedOn : which.switchedOff) << '\n';
  return {};
}

Status run(const Switch& which, const std::vector<std::string>& args, std::ostream& out) {
  const std::string_view argument = args.empty() ? "status" : std::string_view(args.front());
  if (argument == "on" || argument == "off") return flip(which, argument == "on", out);
  if (argument == "status") {
    out << (prefs::Load().*which.flag ? which.statusOn : which.statusOff) << '\n';
    return {};
  }
  // The argument is quoted so that blanks or control characters in it stay visible.
  return fail(fmt::format("unknown argument {} (use on, off, or status)", quoteGo(argument)));
}

}  // namespace

Status runNudge(const std::vector<std::string>& args, std::ostream& out) { return run(kNudge, args, out); }
Status runGate(const std::vector<std::string>& args, std::ostream& out) { return run(kGate, args, out); }

}  // namespace veze::budget
