// Whether an accepted check-in's version policy installs a release now: at
// once when the running version is unsupported or marked for replacement,
// otherwise as a routine update spread over a daily rollout cohort and at
// most one per six hours. After an update, three failed check-ins in a row
// put the previous binary back.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "base/error.h"
#include "heartbeat/checkin.h"

namespace veze::heartbeat {

using Clock = std::function<std::chrono::system_clock::time_point()>;
using TimePoint = std::chrono::system_clock::time_point;

// The update operations the daemon hands over; any may be absent.
struct UpdateOperations {
  std::function<Result<std::string>()> download;  // installs the current release, gives its version
  std::function<Status()> start;                  // restarts the service
  std::function<void()> repair;                   // refreshes the adapters after an update
  std::function<Status()> restore;                // puts the backup back
};

// Outcome counts of this daemon process, for observation; only the
// post-update failure count steers behaviour. Every access takes the lock.
class UpdateCounters {
 public:
  struct Snapshot {
    int successCount = 0;
    int failureCount = 0;
    std::map<std::string, int> failureByReason;
    int forcedUpdateCount = 0;
    int rollbackCount = 0;
    int downgradeRefusedCount = 0;
    int skippedUnsignedCount = 0;
    std::string latestSeen;
    std::string minSupportedSeen;
    int postUpdateFailures = 0;
  };

  void incSuccess();
  void incFailure(const std::string& reason);
  void incForced();
  void incRollback();
  void incDowngradeRefused();
  void incSkippedUnsigned();
  void recordPolicy(const std::string& latest, const std::string& minSupported);
  // Adds one failed check-in and gives the new count.
  int notePostUpdateFailure();
  void resetPostUpdateFailures();
  Snapshot snapshot() const;

 private:
  mutable std::mutex mu_;
  Snapshot counts_;
};

inline constexpr std::string_view kReasonDowngradeRefused = "downgrade_refused";
inline constexpr std::string_view kReasonSkippedUnsigned = "skipped_unsigned_release";
inline constexpr std::string_view kReasonUpdateFailed = "update_failed";
inline constexpr std::string_view kReasonRollbackFailed = "rollback_failed";

struct UpdateErrorClass {
  std::string reason;  // empty without an error
  bool downgrade = false;
  bool signature = false;
};
UpdateErrorClass classifyUpdateError(const std::optional<Error>& error);

bool shouldForceUpdate(std::string_view current, const std::optional<VersionPolicy>& policy);
// Day buckets: SHA-256 of "<device hash>|<UTC yyyy-mm-dd>", first four
// bytes big-endian, modulo 100, below the percent.
bool inRolloutCohort(std::string_view deviceHash, std::int64_t percent, TimePoint now);
// `last` is the last successful automatic update; nullopt before any.
bool maybeRoutineUpdate(std::string_view current, std::string_view deviceHash,
                        const std::optional<VersionPolicy>& policy, TimePoint now,
                        std::optional<TimePoint> last);

// The policy's state that lives across check-ins of one daemon.
struct UpdateState {
  UpdateCounters counters;
  std::optional<TimePoint> lastRoutineAttempt;
};

void maybeUpdate(const std::optional<VersionPolicy>& policy, std::string_view current,
                 std::string_view deviceHash, const Clock& now, const UpdateOperations& operations,
                 UpdateState& state, std::ostream& out);
// Returns whether the backup was restored.
bool noteHeartbeatFailure(const UpdateOperations& operations, UpdateCounters& counters, std::ostream& out);
void noteHeartbeatSuccess(UpdateCounters& counters);

}  // namespace veze::heartbeat
