/*
 * Reads token counts out of a provider's event stream, one data line at a time. Each line is
 * parsed against a constant tree of shapes, and a line that does not parse is passed over while
 * reading goes on. The two readers keep their state differently: the OpenAI one replaces its
 * counts with every chunk that parses, while the Anthropic one merges what several event types
 * bring. The lines must therefore reach inspect() in stream order, and counts() gives the state
 * after the latest of them.
 */
#include "proxy/stream_usage.h"

#include <array>

#include "proxy/json_shape.h"
#include "proxy/usage_shapes.h"

namespace veze::proxy {
namespace {

using Json = nlohmann::json;
using Kind = ShapeField::Kind;

// Not JSON, so it is compared with the whole line before any parsing; the match is exact, without
// trimming.
constexpr std::string_view kOpenAIDone = "[DONE]";

// The shapes are built from the inside out, since a field points at the shape of its nested object
// or list element. They must stay at namespace scope, because a constexpr pointer needs a target
// with static storage.
constexpr std::array kOpenAIDeltaFields = {ShapeField{"content", Kind::kString}};
constexpr Shape kOpenAIDelta{"OpenAIDelta", kOpenAIDeltaFields};
constexpr std::array kOpenAIStreamChoiceFields = {ShapeField{"delta", Kind::kObject, &kOpenAIDelta}};
constexpr Shape kOpenAIStreamChoice{"OpenAIStreamChoice", kOpenAIStreamChoiceFields};
constexpr std::array kOpenAIChunkFields = {ShapeField{"id", Kind::kString},
                                           ShapeField{"model", Kind::kString},
                                           ShapeField{"usage", Kind::kObject, &kOpenAIUsage},
                                           ShapeField{"choices", Kind::kList, &kOpenAIStreamChoice}};
constexpr Shape kOpenAIChunk{"OpenAIStreamChunk", kOpenAIChunkFields};

constexpr std::array kAnthropicMessageFields = {ShapeField{"id", Kind::kString},
                                                ShapeField{"model", Kind::kString},
                                                ShapeField{"usage", Kind::kObject, &kAnthropicUsage}};
constexpr Shape kAnthropicMessage{"AnthropicStreamMessage", kAnthropicMessageFields};
constexpr std::array kAnthropicInnerDeltaFields = {ShapeField{"type", Kind::kString},
                                                   ShapeField{"text", Kind::kString},
                                                   ShapeField{"thinking", Kind::kString}};
constexpr Shape kAnthropicInnerDelta{"AnthropicInnerDelta", kAnthropicInnerDeltaFields};
constexpr std::array kAnthropicDeltaFields = {ShapeField{"type", Kind::kString},
                                              ShapeField{"thinking", Kind::kString},
                                              ShapeField{"delta", Kind::kObject, &kAnthropicInnerDelta}};
constexpr Shape kAnthropicDelta{"AnthropicDelta", kAnthropicDeltaFields};
// One shape serves every event type of this stream; inspect() picks by "type" which of the parts
// it reads.
constexpr std::array kAnthropicChunkFields = {ShapeField{"type", Kind::kString},
                                              ShapeField{"message", Kind::kObject, &kAnthropicMessage},
                                              ShapeField{"delta", Kind::kObject, &kAnthropicDelta},
                                              ShapeField{"usage", Kind::kObject, &kAnthropicUsage}};
constexpr Shape kAnthropicChunk{"AnthropicStreamChunk", kAnthropicChunkFields};

class OpenAIStreamUsage final : public StreamUsage {
 public:
  // Returns false for the end marker alone. A line that does not parse leaves the earlier counts
  // as they were.
  bool inspect(std::string_view data) override {
    if (data == kOpenAIDone) return false;
    auto chunk = parseShaped(data, kOpenAIChunk);
    if (!chunk) return true;
    const Json* usage = member(*chunk, "usage");
    // A parsed chunk in which no usage is found sets the counts back to zero, so the last parsed
    // chunk decides. With prompt_tokens 12 and completion_tokens 30 in that chunk, the result is
    // input 12 and output 30, and "[DONE]" leaves it so.
    counts_ = usage == nullptr ? TokenCounts{}
                               : TokenCounts{.input = intAt(*usage, "prompt_tokens"),
                                             .output = intAt(*usage, "completion_tokens")};
    return true;
  }
  TokenCounts counts() const override { return counts_; }

 private:
  TokenCounts counts_;
};

// The provider sends input and cache counts in "message_start" and the
// output count (in newer streams the others too) at the top level of
// "message_delta"; a count a later event leaves out keeps its earlier value.
// The older nested places (usage under "message" of "message_delta", the
// thinking delta one level deeper) are read too, so either form is counted.
class AnthropicStreamUsage final : public StreamUsage {
 public:
  bool inspect(std::string_view data) override {
    auto chunk = parseShaped(data, kAnthropicChunk);
    if (!chunk) return true;
    const std::string type = stringAt(*chunk, "type");
    const Json* message = member(*chunk, "message");
    const Json* nestedUsage = message != nullptr ? member(*message, "usage") : nullptr;
    // The nested usage is taken before the top-level one, so the top level wins where both carry a
    // key: nested output_tokens 5 and top-level 9 end as 9.
    if (type == "message_start" || type == "message_delta") {
      if (nestedUsage != nullptr) take(*nestedUsage);
    }
    if (type == "message_delta") {
      if (const Json* usage = member(*chunk, "usage")) take(*usage);
    }
    if (type == "content_block_delta") {
      // Each level is tested for its own "type", so an outer delta of another type does not hide a
      // thinking delta inside it.
      if (const Json* delta = member(*chunk, "delta")) {
        appendThinking(*delta);
        if (const Json* inner = member(*delta, "delta")) appendThinking(*inner);
      }
    }
    return true;
  }

  // The estimate is made on a copy and from the bytes of all deltas together, so asking in
  // mid-stream changes nothing that later events build on.
  TokenCounts counts() const override {
    TokenCounts counts = counts_;
    counts.thinking = estimateThinkingTokens(thinkingBytes_);
    return counts;
  }

 private:
  // Replaces counts instead of adding them, so a total that is sent again is not counted twice.
  // After input_tokens 100 in "message_start", a "message_delta" holding just output_tokens 25
  // leaves input 100 and output 25.
  void take(const Json& usage) {
    const auto replace = [&](std::string_view key, std::int64_t& count) {
      if (member(usage, key) != nullptr) count = intAt(usage, key);
    };
    replace("input_tokens", counts_.input);
    replace("output_tokens", counts_.output);
    replace("cache_read_input_tokens", counts_.cacheRead);
    replace("cache_creation_input_tokens", counts_.cacheCreation);
  }

  void appendThinking(const Json& delta) {
    // Counts bytes, not characters: a two-byte UTF-8 letter adds 2.
    if (stringAt(delta, "type") == "thinking_delta") thinkingBytes_ += stringAt(delta, "thinking").size();
  }

  TokenCounts counts_;
  std::size_t thinkingBytes_ = 0;
};

}  // namespace

// A reader gathers the state of one stream, so each stream needs a new one.
std::unique_ptr<StreamUsage> newOpenAIStreamUsage() { return std::make_unique<OpenAIStreamUsage>(); }
std::unique_ptr<StreamUsage> newAnthropicStreamUsage() { return std::make_unique<AnthropicStreamUsage>(); }

}  // namespace veze::proxy
