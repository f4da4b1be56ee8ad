/*
 * Uses the engine's JSON reply for two separate jobs: showing budget messages and refreshing the
 * locally stored session record. The two render functions check their opt-in preference first and
 * then share one strict decoder, so a malformed nudge also silences the gate, and the reverse. The
 * session update parses the reply itself and is lenient: a figure that does not convert keeps its
 * stored value. No error is reported from either path; an unusable reply leaves output and record
 * untouched.
 */
#include "hooks/engine_reply.h"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "base/json_writer.h"
#include "base/strings.h"
#include "base/time.h"
#include "hooks/any_number.h"
#include "prefs/prefs.h"
#include "state/session_state.h"

namespace veze::hooks {
namespace {

constexpr std::string_view kClaudeCode = "claude-code";

struct BudgetSignals {
  std::optional<std::string> nudgeMessage;  // present when the reply has a nudge
  std::optional<std::string> gateMessage;   // present when the reply has a gate
};

// Reads "nudge" {level, message} and "gate" {message} as a typed decoder
// would: any value of the wrong shape makes the whole reply unusable.
std::optional<BudgetSignals> decodeBudgetSignals(std::string_view reply) {
  auto document = json::parse(reply);
  if (!document) return std::nullopt;
  json::FieldReader fields(*document, "engineReply");
  BudgetSignals signals;
  nlohmann::json nudge, gate;
  if (fields.object("nudge", nudge)) {
    json::FieldReader nudgeFields(nudge, "engineReply.nudge");
    std::string level, message;
    // The level is not used afterwards, but reading it lets a value of the wrong type reject the
    // reply.
    nudgeFields.string("level", level);
    nudgeFields.string("message", message);
    if (nudgeFields.error()) return std::nullopt;
    // A nudge without a message still sets an empty string here; the renderers drop blank text
    // after trimming.
    signals.nudgeMessage = message;
  }
  if (fields.object("gate", gate)) {
    json::FieldReader gateFields(gate, "engineReply.gate");
    std::string message;
    gateFields.string("message", message);
    if (gateFields.error()) return std::nullopt;
    signals.gateMessage = message;
  }
  // Catches a nudge or gate that is itself of the wrong type, since object() then just returns
  // false.
  if (fields.error()) return std::nullopt;
  return signals;
}

void printWarning(std::ostream& err, std::string_view message) { err << "\n\u26a0 " << message << "\n"; }

Result<std::string> permissionAnswer(std::string_view reason) {
  json::Writer w;
  w.beginObject().key("hookSpecificOutput").beginObject();
  w.key("hookEventName").string("PreToolUse");
  w.key("permissionDecision").string("ask");
  w.key("permissionDecisionReason").string(reason);
  w.endObject().endObject();
  return w.finish();
}

}  // namespace

void renderBudgetNudge(std::string_view reply, std::ostream& err) {
  if (!prefs::Load().nudgeOptIn) return;
  auto signals = decodeBudgetSignals(reply);
  if (!signals || !signals->nudgeMessage) return;
  auto message = trimSpace(*signals->nudgeMessage);
  if (!message.empty()) printWarning(err, message);
}

bool renderBudgetGate(std::string_view reply, std::string_view tool, std::ostream& out, std::ostream& err) {
  if (!prefs::Load().gateOptIn) return false;
  auto signals = decodeBudgetSignals(reply);
  if (!signals || !signals->gateMessage) return false;
  auto message = trimSpace(*signals->gateMessage);
  if (message.empty()) return false;
  if (tool == kClaudeCode) {
    // If the answer cannot be built, control falls through to the warning, so the message is still
    // shown and the caller gets false.
    if (auto answer = permissionAnswer(message)) {
      out << *answer;
      return true;
    }
  }
  printWarning(err, message);
  return false;
}

void takeEngineFigures(const nlohmann::json& reply, state::SessionState& record) {
  auto field = [&](const char* key) -> const nlohmann::json* {
    auto it = reply.find(key);
    return it == reply.end() ? nullptr : &*it;
  };
  // With 500 stored, a tokens_used that does not convert leaves 500 in place.
  if (auto* v = field("tokens_used")) record.tokensUsed = intFromAny(*v).value_or(record.tokensUsed);
  if (auto* v = field("token_budget")) record.tokenBudget = intFromAny(*v).value_or(record.tokenBudget);
  if (auto* v = field("context_pct")) record.contextPct = floatFromAny(*v).value_or(record.contextPct);
}

void applyEngineState(std::string_view sessionId, std::string_view goal, std::string_view reply) {
  auto document = json::parse(reply);
  if (!document || !document->is_object()) return;
  auto loaded = state::LoadSession();
  // A reply for a session other than the active one must not overwrite the active record.
  if (!loaded.active || loaded.state.sessionId != sessionId) return;
  auto& record = loaded.state;
  // Trimming only decides whether the goal is blank; the text is stored with its spaces.
  if (!trimSpace(goal).empty()) record.goal = std::string(goal);
  takeEngineFigures(*document, record);
  auto now = Timestamp::now();
  record.lastSignalAt = now;
  record.lastUserSignalAt = now;
  (void)state::SaveSession(record);
}

}  // namespace veze::hooks
