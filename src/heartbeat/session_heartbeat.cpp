/*
 * Runs a ticking loop that reports the active session to the engine and pauses it when the user
 * has been quiet too long. Each tick loads the session record, posts its token figures, stamps and
 * saves the record, then hands that same record to the idle check, which may send a pause and save
 * again. The loop keeps no session between ticks, so a record saved elsewhere is picked up at the
 * next one. Errors come back as a Status, which the loop prints before going on.
 */
#include "heartbeat/session_heartbeat.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <condition_variable>
#include <mutex>

#include "prefs/prefs.h"
#include "sessions/send_signal.h"
#include "sessions/session_id.h"
#include "signals/packet.h"
#include "transport/client.h"

namespace veze::heartbeat {
namespace {

constexpr long kRefusedFrom = 400;
constexpr std::string_view kIdlePauseReason = "idle";
constexpr std::string_view kIdleSnapshotPrefix = "idle-";

nlohmann::json heartbeatPayload(const state::SessionState& session) {
  nlohmann::json payload = {{"tokens_used", session.tokensUsed}};
  if (session.tokenBudget > 0) payload["token_budget"] = session.tokenBudget;
  if (session.contextPct > 0) payload["context_pct"] = session.contextPct;
  return payload;
}

}  // namespace

void runSessionHeartbeat(std::stop_token stop, std::ostream& err, std::chrono::milliseconds period,
                         const std::function<void()>& releaseMemory) {
  std::mutex mutex;
  std::condition_variable_any wake;
  auto next = std::chrono::steady_clock::now() + period;
  for (;;) {
    {
      std::unique_lock lock(mutex);
      // The predicate is constantly false, so the wait returns false for a reached deadline and
      // for a stop alike; stop_requested tells them apart. The mutex guards no data and exists
      // because the wait needs a lock.
      if (wake.wait_until(lock, stop, next, [] { return false; }) || stop.stop_requested()) return;
    }
    if (auto sent = emitSessionHeartbeat(err); !sent) {
      fmt::print(err, "session heartbeat: {}\n", sent.error().message());
    }
    if (releaseMemory) releaseMemory();
    // Missed ticks are dropped: with a 10 s period, a tick due at 20 s whose work ends at 45 s
    // gives max(30, 45), so one tick runs at once and the next is due at 55 s.
    next = std::max(next + period, std::chrono::steady_clock::now());
  }
}

Status emitSessionHeartbeat(std::ostream& err) {
  auto loaded = state::LoadSession();
  if (!loaded.active) return {};
  state::SessionState& session = loaded.state;
  auto signer = transport::loadSigner(session.sessionId);
  if (!signer) return fail(signer.error());
  auto reply = sessions::sendSignal(
      signer->signer,
      sessions::Signal{.sessionId = session.sessionId,
                       .type = signals::kAdapterHeartbeat,
                       .payload = heartbeatPayload(session),
                       .tool = session.source.empty() ? signals::kToolCli : std::string_view(session.source)},
      sessions::kMarshalContext);
  if (!reply) return fail(reply.error());
  if (reply->error) return fail(*reply->error);
  if (reply->status >= kRefusedFrom) {
    return fail(fmt::format("engine refused adapter heartbeat (HTTP {}): {}", reply->status, reply->body));
  }
  // Saved before the idle check, so the accepted heartbeat is on disk even when the pause then
  // fails.
  session.lastSignalAt = Timestamp::now();
  if (auto saved = state::SaveSession(session); !saved) return saved;
  return CheckIdleTimeout(session, err);
}

Status CheckIdleTimeout(state::SessionState& session, std::ostream& err) {
  if (session.paused || session.sessionId.empty()) return {};
  const std::int64_t limitMs = prefs::Load().sessionIdlePauseMs;
  if (limitMs <= 0) return {};
  // Idle time runs from the last user signal, or from the start when there was none. lastSignalAt
  // would not serve, since each accepted heartbeat renews it and the limit would hardly be
  // reached.
  const Timestamp& since = session.lastUserSignalAt.isZero() ? session.startedAt : session.lastUserSignalAt;
  const Timestamp now = Timestamp::now();
  const std::int64_t idleMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.utc - since.utc).count();
  if (idleMs < limitMs) return {};

  const std::string snapshotId = std::string(kIdleSnapshotPrefix) + std::to_string(now.unixMillis());
  auto signer = transport::loadSigner(session.sessionId);
  if (!signer) return fail(signer.error().wrap("idle-watchdog: load signer"));
  auto reply = sessions::sendSignal(
      signer->signer,
      sessions::Signal{.sessionId = session.sessionId,
                       .type = signals::kSessionPause,
                       .payload = {{"pause_reason", kIdlePauseReason}, {"context_snapshot_id", snapshotId}},
                       .tool = signals::kToolCli},
      "marshal");
  if (!reply) return fail(reply.error().wrap("idle-watchdog"));
  // Unlike a failed signer or save, an unreachable or refusing engine is printed here and returned
  // as success. The record stays unpaused, so a later tick tries again with a new snapshot id.
  if (reply->error) {
    fmt::print(err, "idle-watchdog: engine unreachable: {}\n", reply->error->message());
    return {};
  }
  if (reply->status >= kRefusedFrom) {
    fmt::print(err, "idle-watchdog: engine refused (HTTP {}): {}\n", reply->status, reply->body);
    return {};
  }
  session.paused = true;
  session.contextSnapshotId = snapshotId;
  if (auto saved = state::SaveSession(session); !saved) {
    return fail(saved.error().wrap("idle-watchdog: save state"));
  }
  fmt::print(err, "idle-watchdog: session {} paused after {}ms of inactivity\n",
             sessions::shortID(session.sessionId), idleMs);
  return {};
}

}  // namespace veze::heartbeat
