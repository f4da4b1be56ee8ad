/*
 * Decides from the local record whether to start a session, resume a paused one or report the one
 * already running. Starting and resuming both save the record first, then load a signer and send a
 * "session-start" signal. A failed save is returned before the engine is contacted, while a
 * missing signer, an unreachable engine or a refusal is only printed, leaving the saved session in
 * place.
 */
#include "sessions/start.h"

#include <string>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "base/time.h"
#include "pii/scrub.h"
#include "sessions/active_session.h"
#include "sessions/engine_error.h"
#include "sessions/send_signal.h"
#include "sessions/session_id.h"
#include "sessions/signer.h"
#include "state/session_state.h"

namespace veze::sessions {
namespace {

Status resume(state::SessionState record, std::ostream& out) {
  // Taken out before the record is cleared and saved, because the signal below still needs it to
  // tell the engine which snapshot to resume from.
  const std::string snapshotId = std::move(record.contextSnapshotId);
  record.paused = false;
  record.contextSnapshotId.clear();
  if (auto saved = saveSessionRecord(record); !saved) return saved;
  const std::string shortId = shortID(record.sessionId);
  fmt::print(out, "veze: resuming paused session ({})\n", shortId);

  auto signer = loadSessionSigner(record.sessionId);
  if (!signer) {
    // The session is already resumed locally, so a missing signer is reported but the command
    // still succeeds.
    fmt::print(out, "veze: {}\n", signer.error().message());
    return {};
  }
  nlohmann::json payload = {{"resume", true}};
  // Left out when the record holds no snapshot id, so the engine gets no empty one.
  if (!snapshotId.empty()) payload["context_snapshot_id"] = snapshotId;
  auto sent =
      sendSignal(*signer, {.sessionId = record.sessionId, .type = signals::kSessionStart, .payload = payload},
                 kMarshalContext);
  if (!sent) return fail(sent.error());
  if (sent->error) {
    fmt::print(out, "veze: session resumed ({}) — engine unreachable: {}\n", shortId, sent->error->message());
  } else if (sent->status >= 400) {
    fmt::print(out, "veze: {}\n", engineErrorMsg("session resumed", shortId, sent->status, sent->body));
  }
  return {};
}

Status start(std::string_view goal, std::ostream& out) {
  state::SessionState record;
  record.sessionId = newSessionID();
  if (!goal.empty()) record.goal = pii::Scrub(goal).text;
  record.startedAt = Timestamp::now();
  if (auto saved = saveSessionRecord(record); !saved) return saved;

  auto signer = loadSessionSigner(record.sessionId);
  if (!signer) {
    fmt::print(out, "veze: {}\n", signer.error().message());
    return {};
  }
  nlohmann::json payload = nlohmann::json::object();
  // Sends the scrubbed goal from the record, not the text as typed.
  if (!goal.empty()) payload["goal_declared"] = record.goal;
  if (auto sent = emitSessionStartSignal(*signer, record.sessionId, signals::kToolCli, std::move(payload));
      !sent) {
    fmt::print(out, "veze: {}\n", sent.error().message());
    return {};
  }
  // Reached only when the engine accepted the signal; the failures above print their own line
  // instead.
  fmt::print(out, "veze: session started ({})\n", shortID(record.sessionId));
  if (!goal.empty()) fmt::print(out, "veze: goal → {}\n", goal);
  return {};
}

}  // namespace

Status emitSessionStartSignal(const transport::Signer& signer, std::string_view sessionId,
                              std::string_view tool, nlohmann::json payload) {
  auto sent = sendSignal(
      signer,
      {.sessionId = sessionId, .type = signals::kSessionStart, .payload = std::move(payload), .tool = tool},
      kMarshalContext);
  if (!sent) return fail(sent.error());
  const std::string shortId = shortID(sessionId);
  if (sent->error) {
    // The wrap puts the session's short id and "engine unreachable" in front of the transport's
    // reason, so the caller can print the message as it stands.
    return fail(sent->error->wrap(fmt::format("session started ({}) — engine unreachable", shortId)));
  }
  if (sent->status >= 400) return fail(engineErrorMsg("session started", shortId, sent->status, sent->body));
  return {};
}

Status runOn(std::string_view goal, std::ostream& out) {
  auto loaded = state::LoadSession();
  if (!loaded.active) return start(goal, out);
  // The loaded record is handed over whole, so resuming keeps its id, goal and start time.
  if (loaded.state.paused) return resume(std::move(loaded.state), out);
  fmt::print(out, "veze: session {} already active\n", shortID(loaded.state.sessionId));
  return {};
}

}  // namespace veze::sessions
