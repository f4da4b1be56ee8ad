// The telemetry body and the values derived for it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "telemetry/body.h"

namespace veze::telemetry {
namespace {

// Pairs of a model name and the provider expected for it. Matching is case-sensitive, so
// "Claude-opus" is unknown, and "o2" shows that a leading o with a digit is not enough.
TEST(Provider, ModelPrefixesAndTheTurnsOwnProvider) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"claude-opus-4", "anthropic"},
      {"Claude-opus", "unknown"},
      {"gpt-4o", "openai"},
      {"o1-mini", "openai"},
      {"o3", "openai"},
      {"o4-mini", "openai"},
      {"o2", "unknown"},
      {"gemini-2.5", "google"},
      {"minimax-m1", "minimax"},
      {"mistral-large", "mistral"},
      {"mixtral-8x7b", "mistral"},
      {"llama3", "local"},
      {"deepseek-r1", "local"},
      {"qwen3", "local"},
      {"", "unknown"},
  };
  for (const auto& [model, provider] : cases) EXPECT_EQ(providerFromModel(model), provider) << model;

  TelemetryTurn turn;
  turn.model = "claude-x";
  // The turn's own provider is trimmed and wins over the model's, which would be anthropic here.
  // One made of blanks counts as absent.
  turn.provider = "  bedrock ";
  EXPECT_EQ(providerForTurn(turn), "bedrock");
  turn.provider = "   ";
  EXPECT_EQ(providerForTurn(turn), "anthropic");
}

TEST(TurnTimestamp, SourceTimesBecomeUtcWholeSeconds) {
  TelemetryTurn turn;
  // Two hours come off for +02:00, and .999 is cut rather than rounded up.
  turn.timestamp = " 2026-03-01T10:00:05.999+02:00 ";
  EXPECT_EQ(turnTimestampIso(turn), "2026-03-01T08:00:05Z");
  // A negative offset is added: 23:59:59 plus 5:30 is 05:29:59 on the next day.
  turn.timestamp = "2026-03-01T23:59:59-05:30";
  EXPECT_EQ(turnTimestampIso(turn), "2026-03-02T05:29:59Z");
  // Unreadable times still give a stamp, checked by shape alone: YYYY-MM-DDTHH:MM:SSZ has 20
  // characters.
  for (const std::string bad : {"", "yesterday", "2026-13-01T00:00:00Z"}) {
    turn.timestamp = bad;
    const std::string now = turnTimestampIso(turn);
    EXPECT_EQ(now.size(), 20u) << bad;
    EXPECT_EQ(now.back(), 'Z') << bad;
  }
}

TEST(TelemetryBody, ZeroCountsAndEmptyTextsAreLeftOutWhereAllowed) {
  // The model and both main token counts stay even when empty or zero. The comparison is on the
  // exact text, so key order matters too.
  TelemetryTurn bare;
  bare.timestamp = "2026-03-01T10:00:05Z";
  EXPECT_EQ(*buildTelemetryBody("u", "s", "", bare),
            R"({"ts":"2026-03-01T10:00:05Z","model":"","provider":"unknown","tokens_in":0,"tokens_out":0,)"
            R"("user_id":"u","session_id":"s"})");

  TelemetryTurn full = bare;
  full.uuid = "<id>";
  full.model = "gpt-5";
  full.tokensIn = 3;
  full.tokensOut = 4;
  full.thinkingTokens = 5;
  full.cacheTokensRead = 6;
  full.cacheCreationTokens = 7;
  full.costUsd = 0.0125;
  EXPECT_EQ(
      *buildTelemetryBody("u", "s", "copilot", full),
      R"({"ts":"2026-03-01T10:00:05Z","turn_uuid":"\u003cid\u003e","model":"gpt-5","provider":"openai",)"
      R"("tokens_in":3,"tokens_out":4,"cache_tokens_read":6,"cache_creation_tokens":7,"user_id":"u",)"
      R"("session_id":"s","tool":"copilot","thinking_tokens":5,"cost_usd":0.0125})");
}

}  // namespace
}  // namespace veze::telemetry
