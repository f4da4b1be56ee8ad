// The record of a failed delivery attempt.

#include "delivery/delivery_outcome.h"

#include "delivery/after_answer.h"
#include "spool/spool.h"

namespace veze::delivery {

void recordFailedAttempt(const std::filesystem::path& entry, std::string_view message) {
  if (!deferringUntilAnswered()) {
    (void)spool::RecordFailure(entry, message);
    return;
  }
  // The record is there for every reader at once; only the wait for the
  // disk moves out of the tool's way.
  (void)spool::RecordFailure(entry, message, platform::Flush::kUnflushed);
  flushAfterAnswer(entry);
}

}  // namespace veze::delivery
