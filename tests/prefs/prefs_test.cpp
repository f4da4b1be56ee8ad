/*
 * Saves preferences and loads them back through prefs.json in a temporary data folder, checking
 * the exact JSON as well as the loaded values. Load() reports no errors: a missing or damaged file
 * gives defaults. Save() does report failure, and must then leave the earlier file intact.
 */
#include "prefs/prefs.h"

#include <gtest/gtest.h>

#include "file_util.h"
#include "temp_env.h"
#include "tmpfs_mount.h"

namespace veze::prefs {
namespace {

namespace fs = std::filesystem;

class PrefsTest : public ::testing::Test {
 protected:
  fs::path file() const { return env_.dataDir() / "prefs.json"; }

  test::TempEnv env_;
};

TEST_F(PrefsTest, SaveWritesOnlyTheKeysThatAreSet) {
  struct Case {
    bool nudge, gate;
    std::int64_t idleMs;
    const char* want;
  };
  for (const Case& c : {
           // False and 0 are left out of the file and come back as defaults. Each Save() replaces
           // the whole file: the last case leaves "{}", with nothing kept from the case before.
           Case{true, false, 0, R"({"nudge_opt_in":true})"},
           Case{false, true, 90000, R"({"gate_opt_in":true,"session_idle_pause_ms":90000})"},
           Case{true, true, 1, R"({"nudge_opt_in":true,"gate_opt_in":true,"session_idle_pause_ms":1})"},
           Case{false, false, 0, "{}"},
       }) {
    ASSERT_TRUE(Save(c.nudge, c.gate, c.idleMs));
    EXPECT_EQ(test::readText(file()), c.want);
    Prefs loaded = Load();
    EXPECT_EQ(loaded.nudgeOptIn, c.nudge) << c.want;
    EXPECT_EQ(loaded.gateOptIn, c.gate) << c.want;
    EXPECT_EQ(loaded.sessionIdlePauseMs, c.idleMs) << c.want;
  }
  EXPECT_EQ(test::modeOf(env_.dataDir()), 0700u);
  EXPECT_EQ(test::modeOf(file()), 0600u);
}

// One bad value discards the whole file: the fourth sample has a valid nudge_opt_in before the
// mistyped gate_opt_in, yet both load as false.
TEST_F(PrefsTest, DamagedFilesGiveDefaults) {
  for (const char* content :
       {"not json", R"({"nudge_opt_in":true)", R"([true])", R"({"nudge_opt_in":true,"gate_opt_in":"yes"})",
        R"({"gate_opt_in":true,"session_idle_pause_ms":1.5})"}) {
    test::writeText(file(), content);
    Prefs loaded = Load();
    EXPECT_FALSE(loaded.nudgeOptIn) << content;
    EXPECT_FALSE(loaded.gateOptIn) << content;
    EXPECT_EQ(loaded.sessionIdlePauseMs, 0) << content;
  }
}

TEST_F(PrefsTest, MissingFileAndUnknownKeys) {
  EXPECT_FALSE(Load().nudgeOptIn);
  // Unlike a wrong type, an unknown key or a null does not spoil the rest; null leaves the default
  // of 0.
  test::writeText(file(), R"({"nudge_opt_in":true,"theme":"dark","session_idle_pause_ms":null})");
  Prefs loaded = Load();
  EXPECT_TRUE(loaded.nudgeOptIn);
  EXPECT_EQ(loaded.sessionIdlePauseMs, 0);
}

TEST_F(PrefsTest, FullDiskKeepsThePreviousPreferences) {
  test::TmpfsMount small(env_.root() / "small", "64k");
  if (!small.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  // Moves the data folder onto the small mount; Save() and Load() below follow the changed
  // variable.
  env_.set("LOCALAPPDATA", (env_.root() / "small").string());
  const fs::path prefsFile = env_.root() / "small" / "veze" / "prefs.json";
  // Must come before fill(), so that there is an earlier file to lose.
  ASSERT_TRUE(Save(true, false, 0));

  small.fill();
  EXPECT_FALSE(Save(true, true, 120000));
  // Writing in place could have truncated the file before running out of space.
  EXPECT_EQ(test::readText(prefsFile), R"({"nudge_opt_in":true})");
  EXPECT_TRUE(Load().nudgeOptIn);
  EXPECT_FALSE(Load().gateOptIn);
}

}  // namespace
}  // namespace veze::prefs
