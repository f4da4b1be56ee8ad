#include "platform/secure_random.h"

#include <set>

#include <gtest/gtest.h>

namespace veze::platform {
namespace {

TEST(SecureRandomBytes, GivesTheLengthAskedForAndNewBytesEachTime) {
  EXPECT_EQ(secureRandomBytes(0).value(), "");
  std::set<std::string> draws;
  for (int i = 0; i < 8; ++i) {
    const std::string draw = secureRandomBytes(16).value();
    EXPECT_EQ(draw.size(), 16u);
    draws.insert(draw);
  }
  EXPECT_EQ(draws.size(), 8u);
  // More than one getrandom call may be needed to fill a large request.
  const std::string large = secureRandomBytes(1 << 20).value();
  EXPECT_EQ(large.size(), std::size_t{1} << 20);
  EXPECT_NE(large.find_first_not_of('\0'), std::string::npos);
}

}  // namespace
}  // namespace veze::platform
