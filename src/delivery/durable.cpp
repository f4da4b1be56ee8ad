// Queue-then-send delivery of one engine request, and the replies that stand
// in for the engine's while a request waits.

#include "delivery/durable.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "base/strings.h"
#include "delivery/after_answer.h"
#include "delivery/delivery_outcome.h"
#include "delivery/engine_traffic.h"
#include "delivery/runtime_event.h"
#include "spool/spool.h"
#include "state/data_dir.h"

namespace veze::delivery {
namespace {

constexpr std::size_t kErrorBodyBytes = 180;
constexpr long kQueuedStatus = 202;

nlohmann::json requestDetails(std::string_view reason, std::string_view kind, std::string_view path) {
  return {{"reason", reason}, {"kind", kind}, {"path", path}};
}

}  // namespace

std::string neutralQueuedResponse(std::string_view kind) {
  // Free-form objects: the writer puts the keys in ascending order.
  static const std::string queued = *json::encode({{"queued", true}});
  static const std::string neutral = *json::encode({
      {"combined_score", 0},
      {"context_pct", 0},
      {"decision", "log"},
      {"gate", nullptr},
      {"guidance", nullptr},
      {"intervention_type", "none"},
      {"nudge", nullptr},
      {"outcome_id", nullptr},
      {"reason", "agent-spooled"},
      {"rule_type", nullptr},
      {"session_phase", "active"},
      {"threshold", 0.65},
      {"token_budget", 30000},
      {"tokens_used", 0},
  });
  return kind == "telemetry" ? queued : neutral;
}

namespace {

transport::CallResult queuedReply(std::string_view kind) {
  return transport::CallResult{
      .status = kQueuedStatus, .body = neutralQueuedResponse(kind), .error = {}, .headers = {}};
}

}  // namespace

std::string deliveryErrorMessage(long status, std::string_view body, const std::optional<Error>& error) {
  if (error) return error->message();
  return fmt::format("HTTP {}: {}", status, trimSpace(body).substr(0, kErrorBodyBytes));
}

Result<spool::Pending> queueOwnRequest(std::string_view kind, std::string_view path,
                                       std::string_view sessionId, std::string_view body) {
  // Not flushed yet: a process stopped from here on leaves the entry to the
  // kernel, which writes it back. It is flushed once it is known to stay, so
  // that a request the engine takes at once costs no wait for the disk.
  auto queued =
      spool::Enqueue(state::Dir(), kind, "POST", path, sessionId, body, platform::Flush::kUnflushed);
  if (queued) EngineTraffic::ofProcess().claim(queued->entry.id);
  return queued;
}

void boundHookEngineTraffic() { EngineTraffic::ofProcess().bound(EngineTraffic::kHookBudget); }

transport::CallResult postEngineDurable(std::string_view kind, std::string_view path,
                                        std::string_view sessionId, const transport::Signer& signer,
                                        std::string_view body) {
  // Queued before any traffic: whatever happens to the process from here
  // on, the request waits in the spool.
  auto queued = queueOwnRequest(kind, path, sessionId, body);
  replayEngineSpool();

  // One client for the request and its events: the events after the answer
  // reuse the request's connection. The "enqueued" event travels beside the
  // request rather than ahead of it, and whatever reports on the answer
  // waits for it, so that the engine still gets the events in their order.
  const transport::Client client = transport::Client::New(signer);
  SpoolRuntimeEventAlongside enqueued;
  if (queued) {
    enqueued =
        SpoolRuntimeEventAlongside("enqueued", sessionId, client, requestDetails("pre_delivery", kind, path));
  }
  const auto report = [&](std::string_view outcome, const nlohmann::json& details) {
    enqueued.wait();
    emitSpoolRuntimeEvent(outcome, sessionId, client, details);
  };

  EngineTraffic& traffic = EngineTraffic::ofProcess();
  std::optional<transport::CallResult> attempt;
  if (traffic.mayStartOwn())
    attempt = client.DoAny("POST", transport::EngineURLs(path), body, traffic.ownPacer());
  if (!attempt) {
    // Not sent at all: it waits for a later process, with no attempt counted.
    if (!queued)
      return transport::CallResult{.status = 0, .body = {}, .error = queued.error(), .headers = {}};
    flushAfterAnswer(queued->path);
    return queuedReply(kind);
  }
  transport::CallResult& sent = *attempt;
  if (deliveryFailed(sent)) {
    if (!queued) {
      sent.error = queued.error();
      return sent;
    }
    const std::string message = deliveryErrorMessage(sent.status, sent.body, sent.error);
    recordFailedAttempt(queued->path, message);
    nlohmann::json details = requestDetails("inline_delivery_failed", kind, path);
    details["http_status"] = sent.status;
    details["error"] = message;
    report("failed", details);
    return queuedReply(kind);
  }

  if (queued) {
    (void)spool::MarkDelivered(queued->path);
    report("delivered", requestDetails("inline_delivery", kind, path));
  }
  return sent;
}

}  // namespace veze::delivery
