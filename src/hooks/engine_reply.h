// What a hook does with the engine's reply besides passing it on: budget
// nudges, the confirm-gate, and the session figures kept locally.
#pragma once

#include <ostream>
#include <string_view>

#include <nlohmann/json.hpp>

#include "state/session_state.h"

namespace veze::hooks {

// Prints "\n⚠ <message>\n" on `err` when nudges are on and the reply
// carries a non-blank nudge message.
void renderBudgetNudge(std::string_view reply, std::ostream& err);
// With the gate on and a non-blank gate message: for Claude Code prints
// its permission answer on `out` and returns true; for other tools prints
// the warning line on `err` and returns false.
bool renderBudgetGate(std::string_view reply, std::string_view tool, std::ostream& out, std::ostream& err);
// Copies the engine's "tokens_used", "token_budget" and "context_pct" from a
// reply object into `record` where present and convertible.
void takeEngineFigures(const nlohmann::json& reply, state::SessionState& record);
// Refreshes the active session record when it is `sessionId`: goal (when
// not blank), the engine's figures where they convert, both signal times.
void applyEngineState(std::string_view sessionId, std::string_view goal, std::string_view reply);

}  // namespace veze::hooks
