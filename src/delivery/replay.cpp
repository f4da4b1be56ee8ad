// Replay of queued engine requests, driven by later durable posts: there is
// no timer and no background replayer.

#include <optional>

#include <nlohmann/json.hpp>

#include "delivery/delivery_outcome.h"
#include "delivery/durable.h"
#include "delivery/engine_traffic.h"
#include "delivery/runtime_event.h"
#include "spool/spool.h"
#include "state/data_dir.h"

namespace veze::delivery {
namespace {

constexpr std::size_t kReplayBatch = 10;

// False when the entry could not be sent because the process may not reach
// the engine any more; it then stays as it was.
bool replayEntry(const spool::Pending& pending) {
  const spool::Entry& entry = pending.entry;
  auto loaded = transport::loadSigner(entry.sessionId);
  std::optional<transport::Client> client;
  if (loaded) client = transport::Client::New(loaded->signer);

  auto body = spool::Body(entry);
  if (!body) {
    recordFailedAttempt(pending.path, body.error().message());
    if (client) emitSpoolRuntimeEvent("failed", entry.sessionId, *client, {{"reason", "decode_body"}});
    return true;
  }
  if (!client) {
    recordFailedAttempt(pending.path, loaded.error().message());
    return true;
  }

  // A new request: the client signs it afresh (timestamp and nonce).
  EngineTraffic& traffic = EngineTraffic::ofProcess();
  const auto attempt =
      client->DoAny(entry.method, transport::EngineURLs(entry.path), *body, traffic.backgroundPacer());
  if (!attempt) return false;
  const transport::CallResult& sent = *attempt;
  if (deliveryFailed(sent)) {
    const std::string message = deliveryErrorMessage(sent.status, sent.body, sent.error);
    recordFailedAttempt(pending.path, message);
    emitSpoolRuntimeEvent("failed", entry.sessionId, *client,
                          {{"reason", "replay_delivery_failed"},
                           {"path", entry.path},
                           {"http_status", sent.status},
                           {"error", message}});
    return true;
  }
  (void)spool::MarkDelivered(pending.path);
  emitSpoolRuntimeEvent("delivered", entry.sessionId, *client, {{"reason", "replay"}, {"path", entry.path}});
  return true;
}

}  // namespace

void replayEngineSpool() {
  EngineTraffic& traffic = EngineTraffic::ofProcess();
  if (!traffic.mayStartBackground()) return;
  auto pending = spool::List(state::Dir(), kReplayBatch);
  if (!pending) return;
  const Timestamp now = Timestamp::nowUtc();
  for (const spool::Pending& item : *pending) {
    if (traffic.claimed(item.entry.id) || !spool::ShouldAttempt(now, item.entry)) continue;
    if (!traffic.mayStartBackground() || !replayEntry(item)) return;
  }
}

}  // namespace veze::delivery
