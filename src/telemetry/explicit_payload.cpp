/*
 * Decodes one JSON payload in two stages: the fields are read first, with a single error check
 * after the last read, and only then is the result judged worth sending or not.
 */
#include "telemetry/explicit_payload.h"

#include "base/json_read.h"
#include "base/strings.h"

namespace veze::telemetry {

Result<std::optional<TelemetryTurn>> parseExplicitTelemetryPayload(std::string_view text) {
  auto trimmed = trimSpace(text);
  if (trimmed.empty()) return std::nullopt;
  auto document = json::parse(trimmed);
  if (!document) return fail(document.error());

  json::FieldReader fields(*document, "commands.explicitTelemetryPayload");
  TelemetryTurn turn;
  std::string model;
  std::int64_t tokensIn = 0;
  double cost = 0;
  fields.string("turn_uuid", turn.uuid);
  fields.string("ts", turn.timestamp);
  fields.string("model", model);
  fields.string("provider", turn.provider);
  fields.int64("tokens_in", tokensIn);
  fields.int64("tokens_out", turn.tokensOut);
  fields.int64("thinking_tokens", turn.thinkingTokens);
  fields.int64("cache_tokens_read", turn.cacheTokensRead);
  fields.int64("cache_creation_tokens", turn.cacheCreationTokens);
  const bool hasCost = fields.float64("cost_usd", cost);
  if (fields.error()) return fail(*fields.error());

  turn.model = std::string(trimSpace(model));
  if (turn.model.empty() || trimSpace(turn.uuid).empty()) return std::nullopt;
  // Thinking tokens alone make a turn; a cost alone does not.
  if (tokensIn == 0 && turn.tokensOut == 0 && turn.cacheTokensRead == 0 && turn.cacheCreationTokens == 0 &&
      turn.thinkingTokens == 0) {
    return std::nullopt;
  }
  // Input includes cache creation, as for transcript turns: 100 in and 20 created give 120, and
  // cacheCreationTokens still holds the 20.
  turn.tokensIn = addCounts(tokensIn, turn.cacheCreationTokens);
  // Set only when a cost was read, so a missing one is not reported as 0.
  if (hasCost) turn.costUsd = cost;
  return turn;
}

}  // namespace veze::telemetry
