/*
 * Builds the JSON record for one turn and derives the two values a turn may lack, its provider and
 * its time. buildTelemetryBody calls the helpers while it writes the keys in a fixed order. The
 * helpers fall back instead of failing: an unrecognised model gives "unknown" and a bad time gives
 * the present one, so the error a caller may see is the JSON writer's.
 */
#include "telemetry/body.h"

#include <array>
#include <chrono>
#include <utility>

#include "base/json_writer.h"
#include "base/strings.h"
#include "base/time.h"

namespace veze::telemetry {
namespace {

// First match wins, so more specific prefixes must come first.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kProviderPrefixes = {{
    {"claude", "anthropic"},
    {"gpt", "openai"},
    {"o1", "openai"},
    {"o3", "openai"},
    {"o4", "openai"},
    {"gemini", "google"},
    {"minimax", "minimax"},
    {"mistral", "mistral"},
    {"mixtral", "mistral"},
    {"llama", "local"},
    {"deepseek", "local"},
    {"qwen", "local"},
}};
constexpr std::string_view kUnknownProvider = "unknown";

std::string utcWholeSeconds(Timestamp t) {
  // Drops the fraction and the offset but keeps the instant, which utc already holds:
  // 14:30:05.9+02:00 is reported as 12:30:05Z.
  t.utc = std::chrono::floor<std::chrono::seconds>(t.utc);
  t.offsetSeconds = 0;
  t.zero = false;
  return formatRfc3339(t);
}

}  // namespace

std::string providerFromModel(std::string_view model) {
  for (const auto& [prefix, provider] : kProviderPrefixes) {
    // Only the start of the name counts: "o3-mini" gives "openai", while "my-gpt" gives "unknown".
    if (startsWith(model, prefix)) return std::string(provider);
  }
  return std::string(kUnknownProvider);
}

std::string providerForTurn(const TelemetryTurn& turn) {
  auto own = trimSpace(turn.provider);
  if (!own.empty()) return std::string(own);
  return providerFromModel(turn.model);
}

std::string turnTimestampIso(const TelemetryTurn& turn) {
  auto text = trimSpace(turn.timestamp);
  if (!text.empty()) {
    if (auto parsed = parseRfc3339(text)) return utcWholeSeconds(*parsed);
  }
  return utcWholeSeconds(Timestamp::now());
}

Result<std::string> buildTelemetryBody(std::string_view userId, std::string_view sessionId,
                                       std::string_view tool, const TelemetryTurn& turn) {
  json::Writer w;
  w.beginObject();
  w.key("ts").string(turnTimestampIso(turn));
  if (!turn.uuid.empty()) w.key("turn_uuid").string(turn.uuid);
  w.key("model").string(turn.model);
  w.key("provider").string(providerForTurn(turn));
  w.key("tokens_in").integer(turn.tokensIn);
  w.key("tokens_out").integer(turn.tokensOut);
  // Zero cache and thinking counts are left out, whereas tokens_in and tokens_out are written even
  // when 0.
  if (turn.cacheTokensRead != 0) w.key("cache_tokens_read").integer(turn.cacheTokensRead);
  if (turn.cacheCreationTokens != 0) w.key("cache_creation_tokens").integer(turn.cacheCreationTokens);
  w.key("user_id").string(userId);
  w.key("session_id").string(sessionId);
  if (!tool.empty()) w.key("tool").string(tool);
  if (turn.thinkingTokens != 0) w.key("thinking_tokens").integer(turn.thinkingTokens);
  // Tests whether a cost is present, not its value, so a known cost of 0 is still written.
  if (turn.costUsd) w.key("cost_usd").number(*turn.costUsd);
  w.endObject();
  return w.finish();
}

}  // namespace veze::telemetry
