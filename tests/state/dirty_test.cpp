/*
 * Walks the dirty flag through marking, reading and clearing; the flag is the mere existence of a
 * private file in the data folder.
 */
#include "state/dirty.h"

#include <gtest/gtest.h>

#include "file_util.h"
#include "temp_env.h"

namespace veze::state {
namespace {

TEST(DirtyTest, FlagLifecycle) {
  test::TempEnv env;
  EXPECT_FALSE(IsDirty());
  EXPECT_TRUE(ClearDirty());  // nothing to clear
  ASSERT_TRUE(MarkDirty());
  EXPECT_TRUE(IsDirty());
  EXPECT_EQ(test::readText(env.dataDir() / ".dirty"), "1");
  EXPECT_EQ(test::modeOf(env.dataDir() / ".dirty"), 0600u);
  ASSERT_TRUE(ClearDirty());
  EXPECT_FALSE(IsDirty());

  // An empty file still counts as dirty, so IsDirty must not depend on the "1" that MarkDirty
  // writes.
  test::writeText(env.dataDir() / ".dirty", "");  // any content counts
  EXPECT_TRUE(IsDirty());
}

}  // namespace
}  // namespace veze::state
