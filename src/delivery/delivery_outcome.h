// What counts as a delivered engine request.
#pragma once

#include "transport/client.h"

namespace veze::delivery {

// The engine did not take the request: every base URL failed, or its final
// answer was a refusal.
inline bool deliveryFailed(const transport::CallResult& result) {
  return result.error.has_value() || result.status >= 400;
}

}  // namespace veze::delivery
