/*
 * Decides after each check-in whether to install a release or put the previous binary back. An
 * accepted answer goes through maybeUpdate, which records the policy, tests for a forced update
 * and then for a routine one, and runs download, start and repair in that order. Missed check-ins
 * go through noteHeartbeatFailure, which calls restore once enough have come in a row. Both paths
 * share the post-update failure count in UpdateCounters, which an installed update, a good
 * check-in or a completed restore sets back to 0.
 */
#include "heartbeat/update_policy.h"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <fmt/ostream.h>

#include "base/crypto.h"
#include "updater/semver.h"

namespace veze::heartbeat {
namespace {

constexpr std::chrono::hours kRoutineSpacing{6};
constexpr int kRollbackAfterFailures = 3;
constexpr int kBuckets = 100;

}  // namespace

// Clearing the failure count here gives a freshly installed binary its full three misses before a
// restore.
void UpdateCounters::incSuccess() {
  std::lock_guard lock(mu_);
  ++counts_.successCount;
  counts_.postUpdateFailures = 0;
}
void UpdateCounters::incFailure(const std::string& reason) {
  std::lock_guard lock(mu_);
  ++counts_.failureCount;
  ++counts_.failureByReason[reason];
}
void UpdateCounters::incForced() {
  std::lock_guard lock(mu_);
  ++counts_.forcedUpdateCount;
}
void UpdateCounters::incRollback() {
  std::lock_guard lock(mu_);
  ++counts_.rollbackCount;
}
void UpdateCounters::incDowngradeRefused() {
  std::lock_guard lock(mu_);
  ++counts_.downgradeRefusedCount;
}
void UpdateCounters::incSkippedUnsigned() {
  std::lock_guard lock(mu_);
  ++counts_.skippedUnsignedCount;
}
void UpdateCounters::recordPolicy(const std::string& latest, const std::string& minSupported) {
  std::lock_guard lock(mu_);
  if (!latest.empty()) counts_.latestSeen = latest;
  if (!minSupported.empty()) counts_.minSupportedSeen = minSupported;
}
// Raising and reading the count under one lock gives the caller the value of its own increment.
int UpdateCounters::notePostUpdateFailure() {
  std::lock_guard lock(mu_);
  return ++counts_.postUpdateFailures;
}
void UpdateCounters::resetPostUpdateFailures() {
  std::lock_guard lock(mu_);
  counts_.postUpdateFailures = 0;
}
UpdateCounters::Snapshot UpdateCounters::snapshot() const {
  std::lock_guard lock(mu_);
  return counts_;
}

// The class hangs on words in the message, matched case-sensitively, so rewording the updater's
// errors can change it. "downgrade" is tested first: a message that also mentions a signature
// still counts as a downgrade.
UpdateErrorClass classifyUpdateError(const std::optional<Error>& error) {
  if (!error) return {};
  const std::string& message = error->message();
  if (message.find("downgrade") != std::string::npos) {
    return {.reason = std::string(kReasonDowngradeRefused), .downgrade = true, .signature = false};
  }
  if (message.find("unsigned") != std::string::npos || message.find("signature") != std::string::npos) {
    return {.reason = std::string(kReasonSkippedUnsigned), .downgrade = false, .signature = true};
  }
  return {.reason = std::string(kReasonUpdateFailed), .downgrade = false, .signature = false};
}

bool shouldForceUpdate(std::string_view current, const std::optional<VersionPolicy>& policy) {
  if (!policy) return false;
  if (!policy->minSupported.empty() && updater::semverLess(current, policy->minSupported)) return true;
  // This is a test for equality, not order: a forceBelow of 1.4.0 forces 1.4.0 itself but not
  // 1.3.9, which minSupported has to catch.
  return !policy->forceBelow.empty() && updater::semverEqual(current, policy->forceBelow);
}

bool inRolloutCohort(std::string_view deviceHash, std::int64_t percent, TimePoint now) {
  if (percent >= kBuckets) return true;
  if (percent <= 0) return false;
  // The date in the seed keeps a device's bucket fixed for one UTC day and draws a new one the
  // next. If the first four digest bytes are 00 00 01 2C, head is 300 and the bucket 0, which is
  // in at 1 percent.
  const std::string seed =
      fmt::format("{}|{:%Y-%m-%d}", deviceHash, std::chrono::floor<std::chrono::days>(now));
  const std::string digest = crypto::sha256(seed);
  std::uint32_t head = 0;
  // Without the cast a byte above 0x7F could be sign-extended where char is signed and overwrite
  // the higher bytes with ones.
  for (int i = 0; i < 4; ++i) head = (head << 8) | static_cast<unsigned char>(digest[i]);
  return head % kBuckets < static_cast<std::uint32_t>(percent);
}

bool maybeRoutineUpdate(std::string_view current, std::string_view deviceHash,
                        const std::optional<VersionPolicy>& policy, TimePoint now,
                        std::optional<TimePoint> last) {
  if (!policy || policy->latest.empty()) return false;
  if (!updater::semverLess(current, policy->latest)) return false;
  // After an update at 08:00 a check at 13:59 is turned down and one at 14:00 goes on to the
  // cohort test.
  if (last && now - *last < kRoutineSpacing) return false;
  return inRolloutCohort(deviceHash, policy->rolloutPercent, now);
}

void maybeUpdate(const std::optional<VersionPolicy>& policy, std::string_view current,
                 std::string_view deviceHash, const Clock& now, const UpdateOperations& operations,
                 UpdateState& state, std::ostream& out) {
  if (!policy) return;
  state.counters.recordPolicy(policy->latest, policy->minSupported);
  const bool forced = shouldForceUpdate(current, policy);
  // A forced update skips both the six-hour spacing and the cohort.
  if (!forced && !maybeRoutineUpdate(current, deviceHash, policy, now(), state.lastRoutineAttempt)) return;
  if (forced) state.counters.incForced();
  if (!operations.download) return;

  auto installed = operations.download();
  if (!installed) {
    const UpdateErrorClass kind = classifyUpdateError(installed.error());
    if (kind.downgrade) state.counters.incDowngradeRefused();
    if (kind.signature) state.counters.incSkippedUnsigned();
    state.counters.incFailure(kind.reason);
    fmt::print(out, "[heartbeat] auto-update {} failed: {}\n", kind.reason, installed.error().message());
    return;
  }
  state.counters.incSuccess();
  // The clock is read again because the download may have taken a while. Forced updates set this
  // too, but a failed download returns earlier and so does not delay the next attempt.
  state.lastRoutineAttempt = now();
  fmt::print(out, "[heartbeat] auto-updated to {}\n", *installed);
  if (operations.start) {
    if (auto started = operations.start(); !started) {
      fmt::print(out, "[heartbeat] supervisor restart after update failed: {}\n", started.error().message());
    }
  }
  if (operations.repair) operations.repair();
}

bool noteHeartbeatFailure(const UpdateOperations& operations, UpdateCounters& counters, std::ostream& out) {
  // The miss is counted even when restore is absent. A failed restore leaves the count at 3 or
  // more, so the next miss tries again at once.
  if (counters.notePostUpdateFailure() < kRollbackAfterFailures || !operations.restore) return false;
  if (auto restored = operations.restore(); !restored) {
    fmt::print(out, "[heartbeat] failed-boot .bak rollback failed: {}\n", restored.error().message());
    counters.incFailure(std::string(kReasonRollbackFailed));
    return false;
  }
  counters.incRollback();
  fmt::print(out, "[heartbeat] new binary failed heartbeat repeatedly — restored previous .bak\n");
  counters.resetPostUpdateFailures();
  return true;
}

void noteHeartbeatSuccess(UpdateCounters& counters) { counters.resetPostUpdateFailures(); }

}  // namespace veze::heartbeat
