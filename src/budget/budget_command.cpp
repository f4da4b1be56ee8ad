/*
 * Prints the remote budget table, when it can be had, followed by the state of the on-device
 * switches. The remote step reports each of its failures as a plain false, which lets runBudget
 * carry on with the local part and a dashboard link instead of an error.
 */
#include "budget/budget_command.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "budget/budget_list.h"
#include "config/deployment.h"
#include "prefs/prefs.h"
#include "state/session_state.h"
#include "transport/client.h"

namespace veze::budget {
namespace {

// Signs for the active session when there is one.
constexpr std::string_view kListSessionId = "budget-list";
constexpr std::string_view kEmptyObject = "{}";
constexpr long kOk = 200;

std::string signingSessionId() {
  auto loaded = state::LoadSession();
  // Without an active session, a fixed id stands in so that the request can still be signed.
  return loaded.active ? loaded.state.sessionId : std::string(kListSessionId);
}

std::string_view onOff(bool on) { return on ? "ON" : "OFF"; }

}  // namespace

bool printRemoteBudgets(std::ostream& out) {
  auto loaded = transport::loadSigner(signingSessionId());
  // A signer without a device hash is treated like missing credentials, before any request is
  // made.
  if (!loaded || loaded->signer.deviceHash.empty()) return false;
  const auto reply = transport::Client::New(loaded->signer)
                         .DoAny("POST", transport::EngineURLs("/budget/list"), kEmptyObject);
  if (reply.error || reply.status != kOk) return false;
  // The answer is decoded and checked in full before the first write, so a false result leaves
  // `out` untouched.
  auto list = decodeBudgetList(reply.body);
  if (!list || !list->error.empty()) return false;
  out << formatBudgetTable(list->budgets, config::kDashboardGoalsUrl);
  return true;
}

void printPosture(std::ostream& out) {
  const prefs::Prefs prefs = prefs::Load();
  fmt::print(out,
             "On-device controls\n"
             "------------------\n"
             "  Nudge (cheaper-model tip)     : {}  (toggle: veze nudge on|off)\n"
             "  Confirm-gate (ask while over) : {}  (toggle: veze gate on|off)\n"
             "\n"
             "These controls are opt-in and on-device. Tracking never stops and VEZE\n"
             "never closes or kills your session — you can always keep going.\n",
             onOff(prefs.nudgeOptIn), onOff(prefs.gateOptIn));
}

void runBudget(bool local, std::ostream& out) {
  // `local` is tested first, so the short circuit skips the request altogether.
  if (!local && printRemoteBudgets(out)) {
    printPosture(out);
    return;
  }
  printPosture(out);
  fmt::print(out, "\nSet budgets and see live spend at: {}\n", config::kDashboardGoalsUrl);
}

}  // namespace veze::budget
