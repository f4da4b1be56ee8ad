// What the proxy reads from the two providers' requests and answers: the
// model and stream flag of a request, the token counts of an answer.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "proxy/upstream_request.h"

namespace veze::proxy {

struct TokenCounts {
  std::int64_t input = 0;
  std::int64_t output = 0;
  std::int64_t thinking = 0;
  std::int64_t cacheRead = 0;
  std::int64_t cacheCreation = 0;

  bool operator==(const TokenCounts&) const = default;
};

// Thinking text is not counted by the providers; four bytes make a token.
std::int64_t estimateThinkingTokens(std::size_t thinkingBytes);

// Set `request.model` and `request.stream` from its body.
Status parseOpenAIRequest(ProxiedRequest& request);
Status parseAnthropicRequest(ProxiedRequest& request);

// The counts of a whole (not streamed) answer.
Result<TokenCounts> parseOpenAIResponse(std::string_view body);
Result<TokenCounts> parseAnthropicResponse(std::string_view body);

}  // namespace veze::proxy
