/*
 * Turns the token counts of one call into a signed JSON report and posts it to the engine. A turn
 * is built first without a session id; the caller has to fill that in before sending, or the send
 * is refused. Sending then encodes the body, signs it for the turn's session and posts it with a
 * client limited to the time left. The first step that fails ends the attempt, and its error goes
 * back to the caller.
 */
#include "proxy/telemetry.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/crypto.h"
#include "base/json_writer.h"
#include "base/time.h"
#include "config/deployment.h"
#include "transport/pinned_client.h"
#include "transport/signer.h"
#include "transport/url.h"

namespace veze::proxy {
namespace {

constexpr std::string_view kUserAgentFormat = "dado-ruzaz/{} (proxy)";

}  // namespace

// Leaves uuid empty for the caller to set. The timestamp is the moment of this call, not of the
// later send.
TelemetryTurn buildTelemetryTurn(std::string_view model, std::string_view provider, std::string_view tool,
                                 std::int64_t tokensIn, std::int64_t tokensOut, std::int64_t thinkingTokens,
                                 std::int64_t cachingTokens) {
  return TelemetryTurn{
      .uuid = {},
      .turnUuid = crypto::uuidV4(),
      .tool = std::string(tool),
      .model = std::string(model),
      .provider = std::string(provider),
      .tokensIn = tokensIn,
      .tokensOut = tokensOut,
      .thinkingTokens = thinkingTokens,
      .cachingTokens = cachingTokens,
      .timestamp = formatRfc3339(Timestamp::nowUtc()),
  };
}

// The key order is simply the order of these calls, so a new key has to be put in at its sorted
// place. Note the two ids: turn.uuid goes out as "session_id", turn.turnUuid as "turn_uuid".
Result<std::string> encodeTelemetryBody(const TelemetryTurn& turn, std::string_view userId) {
  json::Writer writer;
  writer.beginObject()
      .key("cache_tokens_read")
      .integer(turn.cachingTokens)
      .key("model")
      .string(turn.model)
      .key("provider")
      .string(turn.provider)
      .key("session_id")
      .string(turn.uuid)
      .key("thinking_tokens")
      .integer(turn.thinkingTokens)
      .key("tokens_in")
      .integer(turn.tokensIn)
      .key("tokens_out")
      .integer(turn.tokensOut)
      .key("tool")
      .string(turn.tool)
      .key("ts")
      .string(turn.timestamp)
      .key("turn_uuid")
      .string(turn.turnUuid)
      .key("user_id")
      .string(userId)
      .endObject();
  return writer.finish();
}

std::string telemetryUrl() {
  return "https://" + std::string(config::kEngineHost) + std::string(kTelemetryPath);
}

Status emitProxyTelemetryTo(std::chrono::steady_clock::time_point deadline, const std::string& url,
                            const TelemetryTurn& turn, const Reporter& reporter) {
  if (turn.uuid.empty()) return fail("turn session UUID is empty");
  auto body = encodeTelemetryBody(turn, reporter.userId);
  if (!body) return fail(body.error().wrap("failed to marshal telemetry"));

  // Works on a copy, because the reporter is const and serves other reports too; the session id of
  // one turn must not reach another's signature.
  transport::Signer signer = reporter.signer;
  signer.sessionId = turn.uuid;
  // Signing needs wall-clock seconds since the epoch, while the deadline is on the steady clock
  // and so is not moved by a clock change.
  const auto unixSeconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // The body given to the signer is the very string posted below; it must not be changed in
  // between.
  auto signature = transport::sign(signer, *body, unixSeconds);
  if (!signature) return fail(signature.error().wrap("failed to generate nonce"));

  auto target = transport::parseUrl(url);
  if (!target) return fail(target.error().wrap("failed to build telemetry request"));
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // With 3000 ms left the limit is 3000 ms, with 12000 ms it is the client's own 10000 ms. A
  // deadline already passed gives a negative rest, which becomes 1 ms, so the client never gets a
  // zero or negative limit.
  const auto limit =
      std::clamp(left, std::chrono::milliseconds(1), std::chrono::milliseconds(kEngineClientTimeout));
  auto client = transport::PinnedClient(target->hostname, limit);
  if (!client) return fail(client.error().wrap("failed to build telemetry request"));

  transport::HeaderFields headers = {{"Content-Type", "application/json"}};
  for (auto& field : transport::headerFields(*signature)) headers.push_back(std::move(field));
  headers.emplace_back("User-Agent", fmt::format(kUserAgentFormat, config::kVersion));

  const transport::CallResult result = client->post(url, *body, headers);
  // The transport error is looked at first, since the status tells something only once an answer
  // has come.
  if (result.error) return fail(result.error->wrap("failed to post telemetry"));
  // Any 2xx counts as accepted; a redirect such as 302 is a failure like 429 or 500.
  if (result.status < 200 || result.status > 299)
    return fail(fmt::format("telemetry rejected: HTTP {}", result.status));
  return {};
}

Status emitProxyTelemetry(std::chrono::steady_clock::time_point deadline, const TelemetryTurn& turn,
                          const Reporter& reporter) {
  return emitProxyTelemetryTo(deadline, telemetryUrl(), turn, reporter);
}

}  // namespace veze::proxy
