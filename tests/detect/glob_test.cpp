#include "detect/glob.h"

#include <gtest/gtest.h>

#include "file_util.h"
#include "temp_env.h"

namespace veze::detect {
namespace {

namespace fs = std::filesystem;

TEST(GlobTest, ComponentMatching) {
  struct Case {
    std::string_view pattern;
    std::string_view name;
    std::optional<bool> expected;
  };
  const Case cases[] = {
      {"github.copilot*", "github.copilot-1.250.0", true},
      {"github.copilot*", "github.copilot", true},
      {"github.copilot*", "github.copilo", false},
      {"*", ".hidden", true},
      {"a*b*c", "aXXbYbZc", true},
      {"a*b*c", "aXXbYbZ", false},
      {"?x", "éx", true},  // one character, however many bytes
      {"?", "", false},
      {"[a-c]z", "bz", true},
      {"[a-c]z", "dz", false},
      {"[^a-c]z", "dz", true},
      {"[^a-c]z", "az", false},
      {"[ab-]", "-", std::nullopt},  // "-" must be escaped in a class
      {"[ab\\-]", "-", true},
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"a]", "a]", true},  // a lone "]" is an ordinary character
      {"[]", "x", std::nullopt},
      {"[a", "a", std::nullopt},
      {"[a-", "a", std::nullopt},
      {"x\\", "x", std::nullopt},
      {"[z", "other", std::nullopt},  // malformed even where the name differs early
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matchComponent(c.pattern, c.name), c.expected) << c.pattern << " vs " << c.name;
  }
}

TEST(GlobTest, MatchesEntriesOnDisk) {
  test::TempEnv env;
  fs::path root = env.root() / "tree";
  test::writeText(root / "ext" / "github.copilot-chat-0.1" / "package.json", "{}");
  test::writeText(root / "plain" / "file", "");

  EXPECT_TRUE(matchesAnyEntry(root / "ext" / "github.copilot*"));
  EXPECT_FALSE(matchesAnyEntry(root / "ext" / "github.copilot-x*"));
  // Patterns in a folder component, followed by literal components.
  EXPECT_TRUE(matchesAnyEntry(root / "e?t" / "*" / "package.json"));
  EXPECT_FALSE(matchesAnyEntry(root / "e?t" / "*" / "missing.json"));
  // A literal component below a file, and a missing folder, match nothing.
  EXPECT_FALSE(matchesAnyEntry(root / "plain" / "file" / "*"));
  EXPECT_FALSE(matchesAnyEntry(root / "absent" / "*"));
  // A malformed component spoils the pattern even where the rest exists.
  EXPECT_FALSE(matchesAnyEntry(root / "ext" / "[github.copilot*"));
}

}  // namespace
}  // namespace veze::detect
