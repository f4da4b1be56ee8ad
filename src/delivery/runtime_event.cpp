// Encoding and posting of spool runtime events.

#include "delivery/runtime_event.h"

#include <optional>
#include <system_error>

#include "base/json_writer.h"
#include "base/strings.h"
#include "delivery/engine_traffic.h"
#include "spool/records.h"
#include "state/data_dir.h"

namespace veze::delivery {

Result<std::string> encodeSpoolRuntimeEvent(std::string_view outcome, std::string_view sessionId,
                                            const spool::SpoolStats& stats, const nlohmann::json& details,
                                            const Timestamp& at) {
  // Works on a copy, so the caller's timestamp keeps its own offset while "ts" is written with
  // offset zero.
  Timestamp utc = at;
  utc.offsetSeconds = 0;
  // A free-form object: the writer puts its keys in ascending order.
  nlohmann::json event = {
      {"delivered", stats.delivered},
      {"endpoint", "spool"},
      {"enqueued", stats.enqueued},
      {"failed", stats.failed},
      {"oldest_pending_age_sec", stats.oldestPendingAgeSec},
      {"oldest_pending_attempts", stats.oldestPendingAttempts},
      {"outcome", outcome},
      {"pending", stats.pendingCount},
      {"session_id", sessionId},
      {"source_kind", "agent_spool"},
      {"tool", "dado-ruzaz"},
      {"ts", formatRfc3339(utc)},
  };
  // A null, an array or a plain value is dropped just like an empty object, so "details" is there
  // only with at least one member.
  if (details.is_object() && !details.empty()) event["details"] = details;
  return json::encode(event);
}

namespace {

// The document to send now, or nullopt when nothing may be sent.
std::optional<std::string> eventToSend(std::string_view outcome, std::string_view sessionId,
                                       const transport::Client& client, const nlohmann::json& details) {
  // The checks that need no file access come first, so the spool is not read for an event that
  // could not be sent anyway. The trim serves the check alone: a session id with spaces around it
  // goes out with them.
  if (!client.signer() || trimSpace(sessionId).empty()) return std::nullopt;
  if (!EngineTraffic::ofProcess().mayStartBackground()) return std::nullopt;
  auto stats = spool::Stats(state::Dir());
  if (!stats) return std::nullopt;
  auto event = encodeSpoolRuntimeEvent(outcome, sessionId, *stats, details, Timestamp::nowUtc());
  if (!event) return std::nullopt;
  return std::move(*event);
}

void post(const transport::Client& client, const std::string& event) {
  (void)client.DoAny("POST", transport::EngineURLs("/spool-runtime"), event,
                     EngineTraffic::ofProcess().backgroundPacer());
}

}  // namespace

// Posts on the calling thread, so the caller waits for the round trip.
void emitSpoolRuntimeEvent(std::string_view outcome, std::string_view sessionId,
                           const transport::Client& client, const nlohmann::json& details) {
  if (auto event = eventToSend(outcome, sessionId, client, details)) post(client, *event);
}

// The document is built here on the caller's thread; only the post moves to the new one.
SpoolRuntimeEventAlongside::SpoolRuntimeEventAlongside(std::string_view outcome, std::string_view sessionId,
                                                       const transport::Client& client,
                                                       const nlohmann::json& details) {
  auto event = eventToSend(outcome, sessionId, client, details);
  if (!event) return;
  try {
    // The thread owns its client and its text, because `event` dies with this constructor and the
    // caller's client may go before the post ends. Destroying the object joins the thread, so even
    // without wait() the post is waited for.
    poster_ = std::jthread([own = client.onOwnConnections(), body = *event] { post(own, body); });
  } catch (const std::system_error&) {
    // The lambda copied the text instead of moving it, so `event` is still whole here. No thread
    // is left behind, and wait() then returns at once.
    post(client, *event);  // no thread to be had: the event goes first, as a plain one
  }
}

void SpoolRuntimeEventAlongside::wait() {
  // join() throws on a thread that was never started or is already joined, so the test also allows
  // a second wait().
  if (poster_.joinable()) poster_.join();
}

void emitSpoolRuntimeEvent(std::string_view outcome, std::string_view sessionId,
                           const transport::Signer* signer, const nlohmann::json& details) {
  // The pointer has to be tested before it is dereferenced below; the blank id is caught here too,
  // before a client is built for nothing.
  if (signer == nullptr || trimSpace(sessionId).empty()) return;
  emitSpoolRuntimeEvent(outcome, sessionId, transport::Client::New(*signer), details);
}

}  // namespace veze::delivery
