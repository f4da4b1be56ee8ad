/*
 * Turns one hook event of a coding tool into a signal for the engine, and the engine's reply into
 * the hook's answer. runEmit settles session, event and tool, builds the payload and queues the
 * encoded packet, then posts that same body with the session's signer. The reply is written to
 * `out` and flushed before the local session record is touched: SessionStart may create the record
 * and SessionEnd may clear it. Steps reached through the telemetry seam are skipped when their
 * callback is unset.
 */
#include "hooks/emit.h"

#include <map>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "base/json_writer.h"
#include "base/strings.h"
#include "base/time.h"
#include "delivery/durable.h"
#include "firewall/firewall.h"
#include "hooks/engine_reply.h"
#include "hooks/telemetry_seam.h"
#include "pii/scrub.h"
#include "platform/env.h"
#include "prefs/prefs.h"
#include "signals/packet.h"
#include "state/session_map.h"
#include "state/session_state.h"
#include "temper/drift.h"
#include "temper/level.h"
#include "temper/temper_signal.h"
#include "transport/client.h"

namespace veze::hooks {
namespace {

constexpr std::string_view kNoEvent = "no hook event (set --event or pipe Claude-Code hook JSON to stdin)";
constexpr std::string_view kNoSession = "no session id (stdin/--session/$VEZE_SESSION_ID all empty)";
constexpr std::string_view kDefaultTool = "claude-code";
constexpr std::string_view kCopilot = "copilot";
constexpr std::string_view kCompactedSummary = "Goal: {}. Session compacted by VEZE to reduce token usage.";

// Several events share a type, and an event missing from the table is sent as a user prompt rather
// than refused.
std::string_view signalTypeFor(std::string_view event) {
  static const std::map<std::string_view, std::string_view> types = {
      {"SessionStart", signals::kSessionStart},   {"SessionEnd", signals::kSessionEnd},
      {"UserPromptSubmit", signals::kUserPrompt}, {"PreToolUse", signals::kUserPrompt},
      {"PostToolUse", signals::kPostTool},        {"Stop", signals::kPostTool},
      {"PreCompact", signals::kPreCompact},       {"Heartbeat", signals::kAdapterHeartbeat},
  };
  auto it = types.find(event);
  return it == types.end() ? signals::kUserPrompt : it->second;
}

// A tool's own session id has any shape; the engine wants the agent's UUID.
bool hasUuidShape(std::string_view id) {
  return id.size() == 36 && id[8] == '-' && id[13] == '-' && id[18] == '-' && id[23] == '-';
}

// An id already in UUID form skips the map. When the map cannot be loaded the tool's own id is
// used unchanged, so the hook still goes on.
std::string canonicalSession(std::string_view tool, const std::string& id) {
  if (hasUuidShape(id)) return id;
  auto map = state::LoadSessionMap();
  if (!map) return id;
  return map->GetOrMint(tool, id);
}

std::string scrubbed(std::string_view text) { return pii::Scrub(text).text; }

// An explicit flag wins over the response. Without one the call counts as successful unless
// is_error is the boolean true; the string "true" does not make it a failure.
bool toolSucceeded(std::string_view successFlag, const std::optional<nlohmann::json>& response) {
  if (successFlag == "true") return true;
  if (successFlag == "false") return false;
  if (!response) return true;
  auto it = response->find("is_error");
  return !(it != response->end() && it->is_boolean() && it->get<bool>());
}

// A present "output" settles the matter: if it is not a string there is no length, and "content"
// is not tried. The length is in bytes, so a two-byte UTF-8 letter counts as 2.
std::optional<std::int64_t> outputLength(const std::optional<nlohmann::json>& response) {
  if (!response) return std::nullopt;
  if (auto it = response->find("output"); it != response->end()) {
    if (!it->is_string()) return std::nullopt;
    return static_cast<std::int64_t>(it->get_ref<const std::string&>().size());
  }
  if (auto it = response->find("content"); it != response->end() && it->is_string()) {
    return static_cast<std::int64_t>(it->get_ref<const std::string&>().size());
  }
  return std::nullopt;
}

// How many absolute paths the tool call names; a lone relative "path" still
// counts as one level.
std::int64_t contextDepth(const nlohmann::json& toolInput) {
  // Just the top-level values are looked at, and a bare "/" does not count. {"file_path": "/a/b",
  // "cwd": "/c"} gives 2, {"path": "src/a.cc"} gives 1 and {"command": "ls"} gives 0.
  std::int64_t count = 0;
  for (const auto& value : toolInput) {
    if (value.is_string()) {
      const auto& text = value.get_ref<const std::string&>();
      if (text.size() >= 2 && text.front() == '/') ++count;
    }
  }
  if (count == 0 && toolInput.contains("path")) return 1;
  return count;
}

// Empty texts and figures of 0 or less are left out instead of being sent as blanks. The goal,
// prompt, directory and tool input pass through the scrubber on their way in; a new free-text
// field needs the same call.
nlohmann::json buildPayload(const EmitRequest& request, std::string_view event, const HookStdin& input,
                            const prefs::Prefs& preferences) {
  nlohmann::json payload = nlohmann::json::object();
  if (!request.goal.empty()) payload["goal_declared"] = scrubbed(request.goal);
  if (!request.model.empty()) payload["model"] = request.model;
  if (request.tokensUsed > 0) payload["tokens_used"] = request.tokensUsed;
  if (request.tokensSaved > 0) payload["tokens_saved"] = request.tokensSaved;
  if (request.costUsd > 0) payload["cost_usd"] = request.costUsd;
  if (!input.toolName.empty()) payload["inner_tool"] = input.toolName;
  if (!input.prompt.empty()) payload["prompt"] = scrubbed(input.prompt);
  if (!input.cwd.empty()) payload["cwd"] = scrubbed(input.cwd);
  if (input.toolInput) {
    // Scrubbing the encoded text covers nested strings in one pass. Input that cannot be encoded
    // is dropped and the signal goes out without it.
    if (auto encoded = json::encode(*input.toolInput)) payload["tool_input_json"] = scrubbed(*encoded);
  }
  if (event == "PostToolUse") {
    payload["tool_success"] = toolSucceeded(request.success, input.toolResponse);
    if (auto length = outputLength(input.toolResponse)) payload["output_length"] = *length;
    if (input.toolInput) payload["context_depth"] = contextDepth(*input.toolInput);
  }
  if (event == "PreCompact" && input.contextWindowCurrent > 0) {
    payload["context_before_compact"] = input.contextWindowCurrent;
    if (input.contextWindowMax > 0) payload["context_window_max"] = input.contextWindowMax;
  }
  if ((event == "UserPromptSubmit" || event == "SessionStart") && preferences.nudgeOptIn) {
    payload["nudge_opt_in"] = true;
  }
  if (event == "PreToolUse" && preferences.gateOptIn) payload["gate_opt_in"] = true;
  return payload;
}

// The encoded signal of the event, queued in the spool at once; the
// delivery finds it there.
Result<std::string> queueSignal(const EmitRequest& request, std::string_view event, const HookStdin& input,
                                const std::string& session, const std::string& tool,
                                const transport::Signer& signer) {
  const auto preferences = prefs::Load();
  auto payload = std::make_shared<const nlohmann::json>(buildPayload(request, event, input, preferences));
  auto body = signals::NewPacket(signer.deviceHash, session, signalTypeFor(event), tool, payload).Marshal();
  // A failed queueing is ignored because runEmit still posts the body directly. Keep these
  // arguments equal to the ones it passes to postEngineDurable, which is meant to find this entry.
  if (body) (void)delivery::queueOwnRequest("signal", "/signal", session, *body);
  return body;
}

void answerHook(std::string_view event, std::string_view tool, std::string_view goal,
                const std::string& reply, std::ostream& out, std::ostream& err) {
  if (event == "PreToolUse") {
    // A false result means the gate gave no answer of its own, so the raw reply goes out.
    if (!renderBudgetGate(reply, tool, out, err)) out << reply;
  } else if (event == "PreCompact") {
    out << preCompactSummary(reply, goal).value_or(reply);
  } else {
    out << reply;
  }
}

void startSessionRecord(std::string_view session, std::string_view tool, std::string_view goal,
                        const HookStdin& input, std::string_view reply) {
  auto loaded = state::LoadSession();
  // A repeated SessionStart for the recorded session keeps its record, and with it the original
  // start time and start commit.
  if (loaded.active && loaded.state.sessionId == session) return;

  state::SessionState record;
  record.sessionId = std::string(session);
  if (!goal.empty()) record.goal = scrubbed(goal);
  auto now = Timestamp::now();
  record.startedAt = now;
  record.source = std::string(tool);
  // The commit is captured now because the drift step at the session's end is handed this record.
  if (temper::IsEngaged(input.cwd)) {
    auto start = temper::CaptureStart(input.cwd);
    record.headRefAtStart = start.commit;
    record.repoDir = start.repoRoot;
  }
  if (auto document = json::parse(reply); document && document->is_object()) {
    takeEngineFigures(*document, record);
  }
  record.lastSignalAt = now;
  // Starting the user clock here makes the idle check count from the session's start until a later
  // user signal.
  record.lastUserSignalAt = now;
  (void)state::SaveSession(record);
}

void endSessionRecord(std::string_view session, std::string_view tool, const transport::Signer& signer) {
  auto loaded = state::LoadSession();
  if (loaded.active && loaded.state.sessionId == session) {
    // The drift step reads the record, so it has to run before the record is cleared. A record of
    // another session is left alone.
    temper::emitTemperDrift(session, tool, &signer, loaded.state);
    (void)state::ClearSession();
  }
}

}  // namespace

// Takes the engine's own summary when it is not blank; otherwise writes one from the goal if
// "guidance" or "actions" asks for compression. With the goal "fix login", {"actions":
// {"context_compress": true}} yields a summary beginning "Goal: fix login." In all other cases, a
// reply that is not an object included, the result is nullopt and answerHook prints the reply as
// it came.
std::optional<std::string> preCompactSummary(std::string_view reply, std::string_view goal) {
  auto document = json::parse(reply);
  if (!document || !document->is_object()) return std::nullopt;
  auto encodeSummary = [](std::string_view text) -> std::optional<std::string> {
    json::Writer w;
    w.beginObject().key("summary").string(text).endObject();
    auto encoded = w.finish();
    return encoded ? std::optional<std::string>(*encoded) : std::nullopt;
  };
  if (auto it = document->find("summary"); it != document->end() && it->is_string()) {
    const auto& summary = it->get_ref<const std::string&>();
    if (!trimSpace(summary).empty()) return encodeSummary(summary);
  }
  auto asksToCompress = [&](const char* key) {
    auto it = document->find(key);
    if (it == document->end() || !it->is_object()) return false;
    auto flag = it->find("context_compress");
    return flag != it->end() && flag->is_boolean() && flag->get<bool>();
  };
  if (!asksToCompress("guidance") && !asksToCompress("actions")) return std::nullopt;

  // The caller's goal comes first, then the active record's. A goal of spaces alone is not empty,
  // so it skips the record and ends as "active work".
  std::string chosen(goal);
  if (chosen.empty()) {
    if (auto loaded = state::LoadSession(); loaded.active) chosen = loaded.state.goal;
  }
  if (trimSpace(chosen).empty()) chosen = "active work";
  return encodeSummary(fmt::format(kCompactedSummary, chosen));
}

Status runEmit(const EmitRequest& request, const HookStdin& input, std::ostream& out, std::ostream& err) {
  std::string session = request.session;
  if (session.empty()) session = input.sessionId;
  if (session.empty()) session = platform::envOr("VEZE_SESSION_ID");
  const std::string event = request.event.empty() ? input.hookEventName : request.event;
  if (event.empty()) return fail(std::string(kNoEvent));
  if (session.empty()) return fail(std::string(kNoSession));
  const std::string tool =
      request.tool.empty() || request.tool == "unknown" ? std::string(kDefaultTool) : request.tool;
  // This must come before the signer is loaded: signer, packet, queue entry and session record all
  // use the id it returns.
  session = canonicalSession(tool, session);

  // From here on no engine traffic of this process may stall the tool.
  delivery::boundHookEngineTraffic();
  // The signal is built and queued before anything else of the hook talks
  // to the engine, so that a hook stopped at any later moment loses nothing.
  // A failure to build it is reported where the steps put it.
  auto loaded = transport::loadSigner(session);
  // Stays empty exactly when the signer failed to load. The return on that failure below therefore
  // has to precede the first `*body`.
  std::optional<Result<std::string>> body;
  if (loaded) body = queueSignal(request, event, input, session, tool, loaded->signer);

  auto& seam = telemetrySeam();
  // Telemetry runs before the signer's failure is reported, so it is attempted even without one,
  // and its own failure is a warning that does not end the hook.
  if ((event == "Stop" || event == "SessionEnd") && seam.runEmitTelemetryWithHook) {
    if (auto status = seam.runEmitTelemetryWithHook(session, tool, input); !status) {
      err << "veze: telemetry warning: " << status.error().message() << "\n";
    }
  }

  if (!loaded) return fail(loaded.error());
  const transport::Signer& signer = loaded->signer;

  // The scan comes before the body is checked, so a packet that could not be built does not skip
  // it.
  if (event == "PreToolUse") firewall::scanFirewall(input.toolName, input.toolInput, session, &signer);
  if (!*body) return fail(body->error());

  auto posted = delivery::postEngineDurable("signal", "/signal", session, signer, **body);
  // Leaving here means nothing was written to `out` and the session record was neither created nor
  // cleared.
  if (posted.error) return fail(*posted.error);
  const std::string& reply = posted.body;

  answerHook(event, tool, request.goal, reply, out, err);
  // Flushed now so that the tool has its answer before the slower work on local state begins.
  out.flush();
  applyEngineState(session, request.goal, reply);
  if (event == "UserPromptSubmit" || event == "SessionStart") renderBudgetNudge(reply, err);

  if (event == "SessionStart") startSessionRecord(session, tool, request.goal, input, reply);
  if (event == "SessionEnd") {
    endSessionRecord(session, tool, signer);
    if (tool == kCopilot && seam.spawnCopilotFinalizer) seam.spawnCopilotFinalizer(session);
  }
  if (tool == kCopilot && seam.maybeSweepCopilotBackfill) seam.maybeSweepCopilotBackfill(session);
  return {};
}

}  // namespace veze::hooks
