/*
 * Reads the model and stream flag out of request bodies and the token counts out of whole answers,
 * for both the OpenAI and the Anthropic format. Constant shape tables name the fields and their
 * kinds, and each body goes through parseShaped with its table before a field is looked up. The
 * two request parsers share one routine and differ only in shape and error texts. The answer
 * parsers stay apart, because the formats name and split their counts differently.
 */
#include "proxy/provider_messages.h"

#include <array>

#include "proxy/json_shape.h"
#include "proxy/usage_shapes.h"

namespace veze::proxy {
namespace {

using Json = nlohmann::json;
using Kind = ShapeField::Kind;

constexpr std::array kOpenAIMessageFields = {ShapeField{"role", Kind::kString},
                                             ShapeField{"content", Kind::kString}};
constexpr Shape kOpenAIMessage{"OpenAIMessage", kOpenAIMessageFields};
constexpr std::array kOpenAIRequestFields = {ShapeField{"model", Kind::kString},
                                             ShapeField{"messages", Kind::kList, &kOpenAIMessage},
                                             ShapeField{"stream", Kind::kBool}};
constexpr Shape kOpenAIRequest{"OpenAIRequest", kOpenAIRequestFields};

// Anthropic content may be a plain string or a list of blocks, so the request shape takes any kind
// there; nothing here reads it.
constexpr std::array kAnthropicMessageFields = {ShapeField{"role", Kind::kString},
                                                ShapeField{"content", Kind::kAny}};
constexpr Shape kAnthropicMessage{"AnthropicMessage", kAnthropicMessageFields};
constexpr std::array kAnthropicRequestFields = {ShapeField{"model", Kind::kString},
                                                ShapeField{"messages", Kind::kList, &kAnthropicMessage},
                                                ShapeField{"stream", Kind::kBool}};
constexpr Shape kAnthropicRequest{"AnthropicRequest", kAnthropicRequestFields};

// A nested shape is held by pointer, so the inner tables come before the outer ones that point at
// them.
constexpr std::array kOpenAIMessageContentFields = {ShapeField{"content", Kind::kString}};
constexpr Shape kOpenAIChoiceMessage{"OpenAIChoiceMessage", kOpenAIMessageContentFields};
constexpr std::array kOpenAIChoiceFields = {ShapeField{"message", Kind::kObject, &kOpenAIChoiceMessage}};
constexpr Shape kOpenAIChoice{"OpenAIChoice", kOpenAIChoiceFields};
constexpr std::array kOpenAIResponseFields = {
    ShapeField{"id", Kind::kString}, ShapeField{"model", Kind::kString},
    ShapeField{"usage", Kind::kObject, &kOpenAIUsage}, ShapeField{"choices", Kind::kList, &kOpenAIChoice}};
constexpr Shape kOpenAIResponse{"OpenAIResponse", kOpenAIResponseFields};

constexpr std::array kAnthropicBlockFields = {ShapeField{"type", Kind::kString},
                                              ShapeField{"text", Kind::kString},
                                              ShapeField{"thinking", Kind::kString}};
constexpr Shape kAnthropicBlock{"AnthropicContentBlock", kAnthropicBlockFields};
constexpr std::array kAnthropicResponseFields = {ShapeField{"id", Kind::kString},
                                                 ShapeField{"model", Kind::kString},
                                                 ShapeField{"usage", Kind::kObject, &kAnthropicUsage},
                                                 ShapeField{"content", Kind::kList, &kAnthropicBlock}};
constexpr Shape kAnthropicResponse{"AnthropicResponse", kAnthropicResponseFields};

// Holds the shape by reference, so it must name an object that outlives it; both uses bind to a
// namespace constant.
struct RequestTexts {
  const Shape& shape;
  std::string_view parseFailure;
  std::string_view missingModel;
};

constexpr RequestTexts kOpenAIRequestTexts{kOpenAIRequest, "failed to parse OpenAI request",
                                           "missing 'model' field in OpenAI request"};
constexpr RequestTexts kAnthropicRequestTexts{kAnthropicRequest, "failed to parse Anthropic request",
                                              "missing 'model' field in Anthropic request"};

// Fills in model and stream from the body already stored in the request. A body that does not
// parse leaves both untouched, while an empty model fails only after both were written.
Status parseRequest(ProxiedRequest& request, const RequestTexts& texts) {
  auto document = parseShaped(request.body, texts.shape);
  if (!document) return fail(document.error().wrap(texts.parseFailure));
  request.model = stringAt(*document, "model");
  const Json* stream = member(*document, "stream");
  // An absent flag means not streamed. get<bool> throws on another JSON type, so this line depends
  // on the shape declaring stream as kBool.
  request.stream = stream != nullptr && stream->get<bool>();
  if (request.model.empty()) return fail(std::string(texts.missingModel));
  return {};
}

}  // namespace

// Integer division rounds down: 3 bytes give 0, 7 give 1, 8 give 2.
std::int64_t estimateThinkingTokens(std::size_t thinkingBytes) {
  return static_cast<std::int64_t>(thinkingBytes / 4);
}

Status parseOpenAIRequest(ProxiedRequest& request) { return parseRequest(request, kOpenAIRequestTexts); }

Status parseAnthropicRequest(ProxiedRequest& request) {
  return parseRequest(request, kAnthropicRequestTexts);
}

Result<TokenCounts> parseOpenAIResponse(std::string_view body) {
  auto document = parseShaped(body, kOpenAIResponse);
  if (!document) return fail(document.error().wrap("failed to parse OpenAI response"));
  const Json* usage = member(*document, "usage");
  if (usage == nullptr) return fail("missing 'usage' in OpenAI response");
  // The other counts keep their default of zero in this format.
  return TokenCounts{.input = intAt(*usage, "prompt_tokens"), .output = intAt(*usage, "completion_tokens")};
}

Result<TokenCounts> parseAnthropicResponse(std::string_view body) {
  auto document = parseShaped(body, kAnthropicResponse);
  if (!document) return fail(document.error().wrap("failed to parse Anthropic response"));
  const Json* usage = member(*document, "usage");
  // Absent usage is an error, not a row of zeros, so the caller can log it before it falls back to
  // zero counts.
  if (usage == nullptr) return fail("missing 'usage' in Anthropic response");
  TokenCounts counts{.input = intAt(*usage, "input_tokens"),
                     .output = intAt(*usage, "output_tokens"),
                     .thinking = 0,
                     .cacheRead = intAt(*usage, "cache_read_input_tokens"),
                     .cacheCreation = intAt(*usage, "cache_creation_input_tokens")};
  if (const Json* content = member(*document, "content")) {
    for (const Json& block : *content) {
      if (stringAt(block, "type") == "thinking") {
        // Each block is rounded by itself: two blocks of 7 bytes add 1 + 1 = 2, though 14 bytes
        // together would give 3. The size is in bytes, not characters.
        counts.thinking += estimateThinkingTokens(stringAt(block, "thinking").size());
      }
    }
  }
  return counts;
}

}  // namespace veze::proxy
