// What counts as a delivered engine request, and how a failed attempt on a
// queued one is recorded.
#pragma once

#include <filesystem>
#include <string_view>

#include "transport/client.h"

namespace veze::delivery {

// The engine did not take the request: every base URL failed, or its final
// answer was a refusal.
inline bool deliveryFailed(const transport::CallResult& result) {
  return result.error.has_value() || result.status >= 400;
}

// Counts a failed attempt on the queued entry, with `message` as its last
// error. The record is flushed to the disk, in a hook after its answer.
void recordFailedAttempt(const std::filesystem::path& entry, std::string_view message);

}  // namespace veze::delivery
