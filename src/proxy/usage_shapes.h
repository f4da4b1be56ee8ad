// The usage objects both providers put in whole answers and in stream
// chunks: one definition for the answer readers and the stream readers.
#pragma once

#include <array>

#include "proxy/json_shape.h"

namespace veze::proxy {

inline constexpr std::array kOpenAIUsageFields = {ShapeField{"prompt_tokens", ShapeField::Kind::kInt},
                                                  ShapeField{"completion_tokens", ShapeField::Kind::kInt},
                                                  ShapeField{"total_tokens", ShapeField::Kind::kInt}};
inline constexpr Shape kOpenAIUsage{"OpenAIUsage", kOpenAIUsageFields};

inline constexpr std::array kAnthropicUsageFields = {
    ShapeField{"input_tokens", ShapeField::Kind::kInt}, ShapeField{"output_tokens", ShapeField::Kind::kInt},
    ShapeField{"cache_creation_input_tokens", ShapeField::Kind::kInt},
    ShapeField{"cache_read_input_tokens", ShapeField::Kind::kInt}};
inline constexpr Shape kAnthropicUsage{"AnthropicUsage", kAnthropicUsageFields};

}  // namespace veze::proxy
