// One model turn of token usage, whatever source it was read from.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace veze::telemetry {

struct TelemetryTurn {
  std::string uuid;  // the turn's id in its source; the de-duplication key
  std::string model;
  std::string provider;       // empty when the source names none
  std::int64_t tokensIn = 0;  // input including cache-creation tokens
  std::int64_t tokensOut = 0;
  std::int64_t thinkingTokens = 0;
  std::int64_t cacheTokensRead = 0;
  std::int64_t cacheCreationTokens = 0;
  std::optional<double> costUsd;
  std::string timestamp;  // as the source wrote it
};

// Sources write counts as they please; sums of two of them saturate rather
// than overflow.
inline std::int64_t addCounts(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace veze::telemetry
