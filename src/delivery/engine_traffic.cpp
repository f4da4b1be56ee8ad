// Budget, base URL memory and silence detection of one process's engine
// traffic.

#include "delivery/engine_traffic.h"

#include <algorithm>

#include "spool/records.h"
#include "state/data_dir.h"

namespace veze::delivery {

EngineTraffic& EngineTraffic::ofProcess() {
  static EngineTraffic traffic;
  return traffic;
}

// Claims are forgotten along with the rest, so bound has to come before the requests it covers are
// queued. The deadline is only cleared here: the budget starts running at the first admitted
// attempt.
void EngineTraffic::bound(std::optional<std::chrono::milliseconds> budget) {
  std::lock_guard lock(mutex_);
  budget_ = budget;
  deadline_.reset();
  bases_.fill(Base::kUntried);
  connectGiven_.fill({});
  silenceRead_ = false;
  paused_ = false;
  silence_.reset();
  silenceRecorded_ = false;
  claimed_.clear();
}

bool EngineTraffic::mayStartOwn() {
  std::lock_guard lock(mutex_);
  return !budget_ || (!pauseHolds() && budgetLeft());
}

// Stricter than mayStartOwn: once every slot has failed or gone silent, background traffic stops.
// A single untried or answered slot keeps it going.
bool EngineTraffic::mayStartBackground() {
  std::lock_guard lock(mutex_);
  if (!budget_) return true;
  return !pauseHolds() && budgetLeft() &&
         !std::ranges::all_of(bases_, [](Base b) { return b == Base::kFailed || b == Base::kSilent; });
}

void EngineTraffic::claim(const std::string& entryId) {
  std::lock_guard lock(mutex_);
  claimed_.insert(entryId);
}

bool EngineTraffic::claimed(const std::string& entryId) {
  std::lock_guard lock(mutex_);
  return claimed_.contains(entryId);
}

// The caller holds mutex_, which is not recursive, so this must not lock it again. The verdict is
// kept until the next bound, even if the pause runs out meanwhile. An expired silence stays in
// silence_, because nextSilence doubles from it.
bool EngineTraffic::pauseHolds() {
  if (!silenceRead_) {
    silenceRead_ = true;
    silence_ = readSilence(state::Dir());
    paused_ = silence_ && pauseRuns(*silence_, Timestamp::nowUtc());
  }
  return paused_;
}

// No deadline yet means no attempt was admitted, so the whole budget is left.
bool EngineTraffic::budgetLeft() const { return !deadline_ || Clock::now() < *deadline_; }

bool EngineTraffic::baseFailed(std::size_t index) const {
  return index < kBases && (bases_[index] == Base::kFailed || bases_[index] == Base::kSilent);
}

bool EngineTraffic::allBases(Base state) const {
  return std::ranges::all_of(bases_, [state](Base b) { return b == state; });
}

std::optional<transport::AttemptLimits> EngineTraffic::admit(std::size_t index, std::size_t count,
                                                             bool background) {
  std::lock_guard lock(mutex_);
  if (!budget_) return transport::AttemptLimits{Clock::time_point::max(), std::chrono::milliseconds::max()};
  if (pauseHolds()) return std::nullopt;
  const Clock::time_point now = Clock::now();
  // Set after the pause check, so a paused process never starts its budget.
  if (!deadline_) deadline_ = now + *budget_;
  if (now >= *deadline_) return std::nullopt;
  if (background && baseFailed(index)) return std::nullopt;

  // The time left is shared among the base URLs still to try, so that a
  // silent engine is found silent on all of them within the budget.
  std::size_t candidates = 0;
  // Each base adds 0 or 1, and own requests count failed ones too. With 5000 ms and three bases
  // the first gets 1666 ms; if it uses all of that, the second gets 3334 / 2 = 1667. The max below
  // avoids dividing by zero.
  for (std::size_t j = index; j < count; ++j) candidates += !background || !baseFailed(j);
  const auto share = std::chrono::duration_cast<std::chrono::milliseconds>(
      (*deadline_ - now) / static_cast<long>(std::max<std::size_t>(candidates, 1)));
  if (index < kBases) connectGiven_[index] = share;
  return transport::AttemptLimits{.deadline = *deadline_, .connectLimit = share};
}

void EngineTraffic::ended(std::size_t index, transport::AttemptEnd end) {
  std::lock_guard lock(mutex_);
  if (!budget_ || index >= kBases) return;
  switch (end) {
    case transport::AttemptEnd::kAnswered:
      bases_[index] = Base::kAnswered;
      // One answer from any base disproves the recorded silence, so the file goes and later hooks
      // need not wait.
      if (silence_) {
        (void)clearSilence(state::Dir());
        silence_.reset();
      }
      return;
    case transport::AttemptEnd::kFailed:
      bases_[index] = Base::kFailed;
      return;
    case transport::AttemptEnd::kConnectTimedOut:
      // Judged by the time admit granted: after 1666 ms a time-out marks the base silent, after
      // 400 ms merely failed.
      bases_[index] = connectGiven_[index] >= kSilenceProof ? Base::kSilent : Base::kFailed;
      break;
  }
  // Recorded once per bound, so several time-outs in one process lengthen the pause by a single
  // step.
  if (silenceRecorded_ || !allBases(Base::kSilent)) return;
  silenceRecorded_ = true;
  const EngineSilence next = nextSilence(silence_, Timestamp::nowUtc());
  // Remembered only if written, so silence_ keeps matching the file.
  if (writeSilence(state::Dir(), next)) silence_ = next;
}

}  // namespace veze::delivery
