/*
 * Checks the decisions behind automatic updates and what follows from them. Pure functions are
 * tested with tables: whether an update is forced, whether a routine one is due, and how an
 * updater error is classified. maybeUpdate then combines them, running download, start and repair
 * through replaceable operations, while UpdateState carries counters and the last routine attempt
 * from one check-in to the next. The rollback tests count failed heartbeats in a row and restore
 * the backup at the third. Time is passed in as a value or a clock, so nothing depends on the real
 * date.
 */
#include "heartbeat/update_policy.h"

#include <gtest/gtest.h>

#include <sstream>

namespace veze::heartbeat {
namespace {

using namespace std::chrono_literals;
using std::chrono::sys_days;

constexpr std::string_view kDevice = "7fb3fee8667b8698d267ca5a11a653b498f4622a9d622de79860c7f8b3737dd1";
// This device's buckets, SHA-256 of "<device>|<day>" (first four bytes,
// big-endian, modulo 100), worked out independently.
const TimePoint kMarch7 = sys_days{std::chrono::year{2025} / 3 / 7} + 13h;  // bucket 24
// Because the day is part of the hash, the same device moves from bucket 24 to bucket 86
// overnight. A 25% rollout thus includes it on one day and leaves it out on the next.
const TimePoint kMarch8 = sys_days{std::chrono::year{2025} / 3 / 8} + 1h;   // bucket 86

// By default nothing is forced and the rollout covers everyone, so a case spells out just the
// fields it is about.
VersionPolicy policy(std::string latest, std::string minSupported = "", std::string forceBelow = "",
                     std::int64_t percent = 100) {
  return VersionPolicy{.latest = std::move(latest),
                       .minSupported = std::move(minSupported),
                       .forceBelow = std::move(forceBelow),
                       .rolloutPercent = percent,
                       .channel = "stable",
                       .reason = ""};
}

TEST(UpdatePolicy, ForcedWhenUnsupportedOrExactlyTheVersionToReplace) {
  struct Case {
    std::optional<VersionPolicy> policy;
    bool forced;
  };
  // The installed version is v3.6.5. minSupported forces an update when it is higher: 3.6.6 does,
  // 3.6.5 does not, and a leading "v" makes no difference. forceBelow has to equal the installed
  // version. Versions without three numeric parts, such as 3.7 or 3.x.5, force nothing, and
  // neither does a newer latest on its own.
  const Case cases[] = {
      {std::nullopt, false},
      {policy("", "3.6.6"), true},
      {policy("", "v3.6.6", "", 0), true},  // whatever the rollout says
      {policy("", "3.6.5"), false},
      {policy("", "", "3.6.5"), true},
      {policy("", "", "3.7.0"), false},  // equality, not less-than
      {policy("", "3.7", "3.x.5"), false},
      {policy("9.9.9"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shouldForceUpdate("v3.6.5", c.policy), c.forced)
        << (c.policy ? c.policy->minSupported + "/" + c.policy->forceBelow : "no policy");
  }
}

TEST(UpdatePolicy, RoutineUpdateNeedsANewerLatestTheCohortAndSixHoursSpacing) {
  struct Case {
    std::string name;
    VersionPolicy policy;
    // Without a value there was no earlier attempt, and the spacing rule does not apply.
    std::optional<TimePoint> last;
    TimePoint now;
    bool routine;
  };
  // latest must have three numeric parts, once a pre-release suffix is dropped, and be strictly
  // newer than v3.6.5. The device takes part when its bucket is below the percentage: 24 < 24
  // fails, 24 < 25 holds. Percentages outside 0 to 100 act like the nearest end, so -5 admits
  // nobody and 250 everybody. The spacing includes its boundary: exactly 6h after the last attempt
  // is enough, 5h59m is not.
  const Case cases[] = {
      {"newer, everyone", policy("3.7.0"), std::nullopt, kMarch7, true},
      {"pre-release suffix ignored", policy("3.7.0-beta.2"), std::nullopt, kMarch7, true},
      {"same version", policy("v3.6.5"), std::nullopt, kMarch7, false},
      {"two parts", policy("3.7"), std::nullopt, kMarch7, false},
      {"non-numeric part", policy("3.x.0"), std::nullopt, kMarch7, false},
      {"no latest", policy(""), std::nullopt, kMarch7, false},
      {"rollout 0", policy("3.7.0", "", "", 0), std::nullopt, kMarch7, false},
      {"rollout negative", policy("3.7.0", "", "", -5), std::nullopt, kMarch7, false},
      {"rollout above 100", policy("3.7.0", "", "", 250), std::nullopt, kMarch7, true},
      {"bucket 24 outside 24%", policy("3.7.0", "", "", 24), std::nullopt, kMarch7, false},
      {"bucket 24 inside 25%", policy("3.7.0", "", "", 25), std::nullopt, kMarch7, true},
      {"next day bucket 86 outside 25%", policy("3.7.0", "", "", 25), std::nullopt, kMarch8, false},
      {"5h59m after the last", policy("3.7.0"), kMarch7 - 5h - 59min, kMarch7, false},
      {"6h after the last", policy("3.7.0"), kMarch7 - 6h, kMarch7, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(maybeRoutineUpdate("v3.6.5", kDevice, c.policy, c.now, c.last), c.routine) << c.name;
  }
  // Without a policy there is no version to move to, so no routine update is due.
  EXPECT_FALSE(maybeRoutineUpdate("v3.6.5", kDevice, std::nullopt, kMarch7, std::nullopt));
}

TEST(UpdatePolicy, ClassifiesUpdaterErrorsByTheirWords) {
  struct Case {
    std::optional<Error> error;
    UpdateErrorClass want;
  };
  // The word "downgrade" is looked at before "signature", so a message with both counts as a
  // refused downgrade and the two flags are not set together. Any trouble with the signature lands
  // in the unsigned class, even a refused connection while fetching it. Other messages become
  // update_failed, and no error gives an empty reason.
  const Case cases[] = {
      {std::nullopt, {"", false, false}},
      {Error("refusing downgrade: resolved 3.6.4 is older than installed v3.6.5"),
       {"downgrade_refused", true, false}},
      {Error("release signature missing (HTTP 404): refusing unsigned update"),
       {"skipped_unsigned_release", false, true}},
      {Error("fetching release signature: Get \"https://x\": connection refused"),
       {"skipped_unsigned_release", false, true}},
      {Error("downgrade and signature"), {"downgrade_refused", true, false}},
      {Error("binary download failed (HTTP 500)"), {"update_failed", false, false}},
  };
  for (const Case& c : cases) {
    const UpdateErrorClass got = classifyUpdateError(c.error);
    EXPECT_EQ(got.reason, c.want.reason);
    EXPECT_EQ(got.downgrade, c.want.downgrade);
    EXPECT_EQ(got.signature, c.want.signature);
  }
}

// Update operations that record their calls and answer as scripted.
struct ScriptedUpdates {
  // Answers are used from the front, and the last one stays and repeats for further calls. At
  // least one is needed before download runs, since front() on an empty vector is undefined.
  // restores follows the same scheme.
  std::vector<Result<std::string>> downloads;
  // Unlike the lists, this is not used up: while it is set, each start fails with it.
  std::optional<Error> startError;
  std::vector<Status> restores;
  std::vector<std::string> calls;

  // The lambdas hold this, so the ScriptedUpdates object must outlive the operations it hands out
  // and must not be moved in between.
  UpdateOperations operations() {
    return UpdateOperations{
        .download =
            [this] {
              calls.push_back("download");
              auto next = downloads.front();
              if (downloads.size() > 1) downloads.erase(downloads.begin());
              return next;
            },
        .start = [this]() -> Status {
          calls.push_back("start");
          if (startError) return fail(*startError);
          return {};
        },
        .repair = [this] { calls.push_back("repair"); },
        .restore =
            [this] {
              calls.push_back("restore");
              auto next = restores.front();
              if (restores.size() > 1) restores.erase(restores.begin());
              return next;
            },
    };
  }
};

TEST(MaybeUpdate, ASuccessfulUpdateRestartsRepairsAndSpacesTheNextRoutineOne) {
  ScriptedUpdates script;
  script.downloads = {std::string("3.7.0")};
  // The new binary is already in place when the restart fails. The failure is therefore just
  // printed: repair still runs, and the update counts as a success.
  script.startError = Error("schtasks /Run: denied");
  UpdateState state;
  std::ostringstream out;
  TimePoint now = kMarch7;
  // Captures now by reference, so assigning to now below moves the clock for later calls.
  const Clock clock = [&] { return now; };
  const auto operations = script.operations();

  maybeUpdate(policy("3.7.0"), "v3.6.5", kDevice, clock, operations, state, out);
  EXPECT_EQ(script.calls, (std::vector<std::string>{"download", "start", "repair"}));
  EXPECT_EQ(out.str(),
            "[heartbeat] auto-updated to 3.7.0\n"
            "[heartbeat] supervisor restart after update failed: schtasks /Run: denied\n");
  EXPECT_EQ(state.counters.snapshot().successCount, 1);
  EXPECT_EQ(state.lastRoutineAttempt, kMarch7);

  // Five hours is less than the six-hour spacing, so the call count stays at 3.
  now = kMarch7 + 5h;
  maybeUpdate(policy("3.7.0"), "v3.6.5", kDevice, clock, operations, state, out);
  EXPECT_EQ(script.calls.size(), 3u) << "a routine update waits six hours";

  // minSupported 3.6.6 is above v3.6.5, which forces the update at the same moment the routine one
  // was held back. Another download, start and repair bring the count to 6.
  maybeUpdate(policy("3.7.0", "3.6.6"), "v3.6.5", kDevice, clock, operations, state, out);
  EXPECT_EQ(script.calls.size(), 6u) << "a forced one does not";
  EXPECT_EQ(state.counters.snapshot().forcedUpdateCount, 1);
  EXPECT_EQ(state.counters.snapshot().latestSeen, "3.7.0");
  EXPECT_EQ(state.counters.snapshot().minSupportedSeen, "3.6.6");
}

TEST(MaybeUpdate, FailuresAreCountedByReasonAndRetriedAtTheNextCheckin) {
  ScriptedUpdates script;
  script.downloads = {fail("refusing downgrade: resolved 3.6.4 is older than installed v3.6.5"),
                      fail("release signature missing (HTTP 404): refusing unsigned update"),
                      fail("binary download failed (HTTP 502)")};
  UpdateState state;
  std::ostringstream out;
  // The clock stands still, so the second and third downloads can happen only because a failed
  // attempt does not start the six-hour wait. lastRoutineAttempt staying empty confirms it.
  const Clock clock = [] { return kMarch7; };
  const auto operations = script.operations();
  for (int checkin = 0; checkin < 3; ++checkin) {
    maybeUpdate(policy("3.7.0"), "v3.6.5", kDevice, clock, operations, state, out);
  }
  EXPECT_EQ(script.calls, (std::vector<std::string>{"download", "download", "download"}));
  EXPECT_EQ(out.str(),
            "[heartbeat] auto-update downgrade_refused failed: refusing downgrade: resolved 3.6.4 is older "
            "than installed v3.6.5\n"
            "[heartbeat] auto-update skipped_unsigned_release failed: release signature missing (HTTP 404): "
            "refusing unsigned update\n"
            "[heartbeat] auto-update update_failed failed: binary download failed (HTTP 502)\n");
  const auto counts = state.counters.snapshot();
  // Each failure adds to the total and to its reason in the map. The two refusals also have
  // counters of their own, while update_failed appears in the map alone.
  EXPECT_EQ(counts.failureCount, 3);
  EXPECT_EQ(counts.downgradeRefusedCount, 1);
  EXPECT_EQ(counts.skippedUnsignedCount, 1);
  EXPECT_EQ(counts.failureByReason,
            (std::map<std::string, int>{
                {"downgrade_refused", 1}, {"skipped_unsigned_release", 1}, {"update_failed", 1}}));
  EXPECT_FALSE(state.lastRoutineAttempt);
}

TEST(MaybeUpdate, NoPolicyOrNothingNewerDoesNothing) {
  ScriptedUpdates script;
  script.downloads = {std::string("3.7.0")};
  UpdateState state;
  std::ostringstream out;
  const Clock clock = [] { return kMarch7; };
  maybeUpdate(std::nullopt, "v3.6.5", kDevice, clock, script.operations(), state, out);
  // latest equals the installed version and minSupported lies below it, so the update is neither
  // routine nor forced.
  maybeUpdate(policy("3.6.5", "3.6.0"), "v3.6.5", kDevice, clock, script.operations(), state, out);
  EXPECT_TRUE(script.calls.empty());
  EXPECT_EQ(out.str(), "");
}

TEST(RollbackCheck, ThreeFailedCheckinsInARowRestoreTheBackup) {
  ScriptedUpdates script;
  script.restores = {Status{}};
  UpdateCounters counters;
  std::ostringstream out;
  const auto operations = script.operations();

  EXPECT_FALSE(noteHeartbeatFailure(operations, counters, out));
  EXPECT_FALSE(noteHeartbeatFailure(operations, counters, out));
  noteHeartbeatSuccess(counters);  // the run is broken: counting starts again
  // The run goes miss, miss, success, miss, miss, miss. Without the reset, this fourth call would
  // already be the third miss and trigger the restore.
  EXPECT_FALSE(noteHeartbeatFailure(operations, counters, out));
  EXPECT_FALSE(noteHeartbeatFailure(operations, counters, out));
  EXPECT_TRUE(script.calls.empty());
  // The result is true only when a backup was really restored, which tells the caller that the
  // binary has been replaced.
  EXPECT_TRUE(noteHeartbeatFailure(operations, counters, out));
  EXPECT_EQ(script.calls, std::vector<std::string>{"restore"});
  EXPECT_EQ(out.str(), "[heartbeat] new binary failed heartbeat repeatedly — restored previous .bak\n");
  EXPECT_EQ(counters.snapshot().rollbackCount, 1);
  // A successful restore clears the run of failures, so the restored binary starts with a full
  // allowance of misses.
  EXPECT_EQ(counters.snapshot().postUpdateFailures, 0);
}

TEST(RollbackCheck, AFailedRestoreIsRetriedAtEveryFurtherMiss) {
  ScriptedUpdates script;
  script.restores = {fail("RestoreFromBak: no backup at x.exe.bak: stat x.exe.bak: gone")};
  UpdateCounters counters;
  std::ostringstream out;
  // A failed restore does not clear the run. Misses 1 and 2 do nothing, while 3 and 4 each try the
  // restore, giving two calls and two rollback_failed entries. The result stays false throughout.
  for (int miss = 0; miss < 4; ++miss) EXPECT_FALSE(noteHeartbeatFailure(script.operations(), counters, out));
  EXPECT_EQ(script.calls, (std::vector<std::string>{"restore", "restore"}));
  EXPECT_EQ(counters.snapshot().failureByReason.at("rollback_failed"), 2);
  EXPECT_EQ(out.str(),
            "[heartbeat] failed-boot .bak rollback failed: RestoreFromBak: no backup at x.exe.bak: stat "
            "x.exe.bak: gone\n"
            "[heartbeat] failed-boot .bak rollback failed: RestoreFromBak: no backup at x.exe.bak: stat "
            "x.exe.bak: gone\n");

  // Operations without a restore function are allowed: the third miss reaches the threshold, yet
  // nothing is called and no failure is counted.
  UpdateCounters withoutRestore;
  for (int miss = 0; miss < 3; ++miss) EXPECT_FALSE(noteHeartbeatFailure({}, withoutRestore, out));
  EXPECT_EQ(withoutRestore.snapshot().failureCount, 0);
}

}  // namespace
}  // namespace veze::heartbeat
