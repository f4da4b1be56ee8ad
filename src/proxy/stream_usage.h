// Token counts gathered from the data lines of a provider's event stream.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "proxy/provider_messages.h"

namespace veze::proxy {

class StreamUsage {
 public:
  virtual ~StreamUsage() = default;
  // Takes the text after "data: " of one line; false when the stream's end
  // marker was seen and nothing after it should be read.
  virtual bool inspect(std::string_view data) = 0;
  virtual TokenCounts counts() const = 0;
};

// Counts of the last chunk that parsed, up to "[DONE]".
std::unique_ptr<StreamUsage> newOpenAIStreamUsage();

// Input and cache counts from "message_start" (message.usage), later counts
// from each "message_delta"'s usage, thinking text from "thinking_delta"
// deltas of "content_block_delta" events.
std::unique_ptr<StreamUsage> newAnthropicStreamUsage();

}  // namespace veze::proxy
