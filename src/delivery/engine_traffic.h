// The engine traffic of one process. A hook process bounds it, so that a
// hook never stalls its AI tool: one time budget covers every engine
// request from the first one on; a base URL that failed at transport level
// is not tried again for replays and runtime events; a silent engine (every
// base URL timing out) is recorded for the processes that follow, and a
// recorded pause keeps them off the network. Other processes send without
// bounds.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "delivery/engine_silence.h"
#include "transport/client.h"

namespace veze::delivery {

class EngineTraffic {
 public:
  static constexpr std::chrono::milliseconds kHookBudget{5'000};
  // A connect time-out with less time than this says nothing about the
  // engine, only that the budget was short.
  static constexpr std::chrono::milliseconds kSilenceProof{1'000};

  static EngineTraffic& ofProcess();

  // Bounds the rest of this process's traffic by `budget`, with a fresh
  // memory; nullopt lifts the bounds.
  void bound(std::optional<std::chrono::milliseconds> budget);

  // Whether the process's own requests may still start: no silence pause
  // runs and budget is left.
  bool mayStartOwn();
  // Whether replays and runtime events may still start: as for own
  // requests, and some base URL has not failed yet.
  bool mayStartBackground();

  // Pacers for DoAny over the engine URLs of a path (one URL per base URL,
  // in order). Own requests are tried on every base URL while budget is
  // left; replays and runtime events skip base URLs that failed.
  transport::AttemptPacer& ownPacer() { return ownPacer_; }
  transport::AttemptPacer& backgroundPacer() { return backgroundPacer_; }

  // Entries queued for this process's own requests: its replays pass them
  // by, so no process sends its own request twice.
  void claim(const std::string& entryId);
  bool claimed(const std::string& entryId);

 private:
  enum class Base { kUntried, kAnswered, kFailed, kSilent };
  static constexpr std::size_t kBases = 3;
  using Clock = std::chrono::steady_clock;

  class Pacer : public transport::AttemptPacer {
   public:
    Pacer(EngineTraffic& traffic, bool background) : traffic_(traffic), background_(background) {}
    std::optional<transport::AttemptLimits> admit(std::size_t index, std::size_t count) override {
      return traffic_.admit(index, count, background_);
    }
    void ended(std::size_t index, transport::AttemptEnd end) override { traffic_.ended(index, end); }

   private:
    EngineTraffic& traffic_;
    bool background_;
  };

  std::optional<transport::AttemptLimits> admit(std::size_t index, std::size_t count, bool background);
  void ended(std::size_t index, transport::AttemptEnd end);
  bool pauseHolds();  // reads the silence file once per bound
  bool budgetLeft() const;
  bool baseFailed(std::size_t index) const;
  bool allBases(Base state) const;

  std::mutex mutex_;
  std::optional<std::chrono::milliseconds> budget_;
  std::optional<Clock::time_point> deadline_;  // set by the first request
  std::array<Base, kBases> bases_{};
  std::array<std::chrono::milliseconds, kBases> connectGiven_{};
  bool silenceRead_ = false;
  bool paused_ = false;
  std::optional<EngineSilence> silence_;  // the file's content, as read or written
  bool silenceRecorded_ = false;
  std::set<std::string> claimed_;
  Pacer ownPacer_{*this, false};
  Pacer backgroundPacer_{*this, true};
};

}  // namespace veze::delivery
