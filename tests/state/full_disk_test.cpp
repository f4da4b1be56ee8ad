// State files on a full file system: a write that cannot complete fails and
// leaves the previous file whole, and leaves no temporary behind.
#ifndef _WIN32  // a tmpfs mount: Linux only
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "file_util.h"
#include "state/data_dir.h"
#include "state/dirty.h"
#include "state/session_map.h"
#include "state/session_state.h"
#include "temp_env.h"
#include "tmpfs_mount.h"

namespace veze::state {
namespace {

namespace fs = std::filesystem;

constexpr char kId[] = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The length of the goal sets the size of the session file, which lets a case ask for a small or a
// large write.
Status saveSessionWithGoal(std::string goal) {
  SessionState record;
  record.sessionId = kId;
  record.goal = std::move(goal);
  return SaveSession(record);
}

// Binds `count` native ids; the map reports only the last write's outcome
// through Save.
Status bindNativeIds(int first, int count) {
  auto map = LoadSessionMap();
  if (!map) return fail(map.error());
  // GetOrMint returns an id and not a status, so a failed write inside the loop goes unseen; the
  // Save below makes the outcome visible.
  for (int i = first; i < first + count; ++i) map->GetOrMint("cursor", "native-" + std::to_string(i));
  return map->Save();
}

// Puts the data folder on a tiny file system that a test can fill up and empty again.
class FullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mount_.emplace(env_.root() / "small", "256k");
    // Mounting needs rights that many machines do not grant, so the tests are skipped there and
    // not failed.
    if (!mount_->mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    // From here on Dir() resolves to a folder inside the small mount.
    env_.set("LOCALAPPDATA", (env_.root() / "small").string());
  }

  // Matches ".tmp" anywhere in the name, so a temporary with something after that part is found
  // too.
  bool temporariesLeft() const {
    for (const auto& entry : fs::directory_iterator(Dir())) {
      if (entry.path().filename().string().find(".tmp") != std::string::npos) return true;
    }
    return false;
  }

  test::TempEnv env_;
  // Declared after env_ so that it is destroyed first: the mount goes before the folder tree that
  // contains it.
  std::optional<test::TmpfsMount> mount_;
};

TEST_F(FullDiskTest, FailedRewriteKeepsThePreviousFileWhole) {
  struct Case {
    const char* file;
    std::function<Status()> writeSmall;
    std::function<Status()> writeLarger;
  };
  // The flag file has only one possible content, so its two writers are the same; the other two
  // cases grow the file, by a 6000-byte goal or 200 more bindings.
  const Case cases[] = {
      {"session.json", [] { return saveSessionWithGoal("short"); },
       [] { return saveSessionWithGoal(std::string(6000, 'g')); }},
      {"sessionmap.json", [] { return bindNativeIds(0, 1); }, [] { return bindNativeIds(1, 200); }},
      {".dirty", [] { return MarkDirty(); }, [] { return MarkDirty(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    mount_->drain();
    ASSERT_TRUE(c.writeSmall());
    // Taken while there is still room, as the reference for what must survive the failed write.
    const std::string before = test::readText(Dir() / c.file);

    mount_->fill();
    EXPECT_FALSE(c.writeLarger());
    EXPECT_EQ(test::readText(Dir() / c.file), before);
    EXPECT_FALSE(temporariesLeft());

    mount_->drain();
    // With space back, the same write must succeed, so the failure left nothing behind that blocks
    // it.
    ASSERT_TRUE(c.writeLarger());
    // Not strictly greater, because the flag file keeps its size of one byte.
    EXPECT_GE(test::readText(Dir() / c.file).size(), before.size());
    EXPECT_EQ(test::modeOf(Dir() / c.file), 0600u);
  }
  // The later cases wrote other files, so the session record from the first case must still be
  // there.
  EXPECT_EQ(LoadSession().state.goal, std::string(6000, 'g'));
}

}  // namespace
}  // namespace veze::state

#endif  // _WIN32
