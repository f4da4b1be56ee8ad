/*
 * Checks the file that ties a tool's own session ids to minted UUIDs. GetOrMint looks up the pair
 * of tool and native id, mints an id if there is none and saves the map at once; LoadSessionMap
 * reads it back, so a later process gets the same ids. The tests also cover files that cannot be
 * read or written, concurrent callers, and removal. Tests run against the temporary data folder of
 * TempEnv.
 */
#include "state/session_map.h"

#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "file_util.h"
#include "temp_env.h"

namespace veze::state {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Pair;

// The 4 that opens the third group is the UUID version, and [89ab] opening the fourth is the
// variant, so other kinds of UUID do not match.
constexpr char kUuidV4[] = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";

class SessionMapTest : public ::testing::Test {
 protected:
  fs::path file() const { return env_.dataDir() / "sessionmap.json"; }

  test::TempEnv env_;
};

TEST_F(SessionMapTest, GetOrMintBindsOncePerToolAndSurvivesReload) {
  auto map = LoadSessionMap();
  ASSERT_TRUE(map);
  const std::string cursor = map->GetOrMint("cursor", "abc");
  EXPECT_THAT(cursor, MatchesRegex(kUuidV4));
  EXPECT_EQ(map->GetOrMint("cursor", "abc"), cursor);
  // The same native id under another tool is another session, so the tool must be part of the key.
  const std::string codex = map->GetOrMint("codex", "abc");
  EXPECT_NE(codex, cursor);

  // Keys are the tool and the native id joined by a colon, and are written in sorted order: codex
  // comes first though it was minted second.
  EXPECT_EQ(test::readText(file()),
            R"({"bindings":{"codex:abc":")" + codex + R"(","cursor:abc":")" + cursor + R"("}})");
  EXPECT_EQ(test::modeOf(env_.dataDir()), 0700u);
  EXPECT_EQ(test::modeOf(file()), 0600u);

  auto reloaded = LoadSessionMap();  // as a later process would
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(reloaded->GetOrMint("cursor", "abc"), cursor);
  EXPECT_EQ(reloaded->GetOrMint("codex", "abc"), codex);
}

TEST_F(SessionMapTest, MissingFileGivesAnEmptyMapTiedToIt) {
  const fs::path elsewhere = env_.root() / "other";
  // Loading from a folder that does not exist is no error, and the map remembers that folder for
  // later saves.
  auto map = LoadSessionMapAt(elsewhere);
  ASSERT_TRUE(map);
  EXPECT_THAT(map->bindings(), IsEmpty());
  EXPECT_EQ(map->path(), elsewhere / "sessionmap.json");
  map->GetOrMint("neovim", "pid-1");
  // GetOrMint saved without a call to Save, and to the folder the map was loaded from, not to the
  // default one.
  EXPECT_TRUE(fs::exists(elsewhere / "sessionmap.json"));
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(SessionMapTest, AbsentOrNullBindingsLoadEmpty) {
  for (const char* content : {R"({"bindings":null})", "{}", R"({"other":1})"}) {
    test::writeText(file(), content);
    auto map = LoadSessionMap();
    ASSERT_TRUE(map) << content;
    EXPECT_THAT(map->bindings(), IsEmpty()) << content;
  }
}

TEST_F(SessionMapTest, UndecodableFilesFailToLoad) {
  struct Case {
    const char* content;
    const char* message;
  };
  // The first message is checked whole, with its type name; the others only by the part that tells
  // the kind of failure.
  for (const Case& c : {
           Case{R"([{"bindings":{}}])",
                "json: cannot unmarshal array into Go value of type state.SessionMap"},
           Case{R"({"bindings":{"a:b":1}})", "cannot unmarshal"},
           Case{R"({"bindings":)", "unexpected end of JSON input"},
       }) {
    test::writeText(file(), c.content);
    auto map = LoadSessionMap();
    ASSERT_FALSE(map) << c.content;
    EXPECT_THAT(map.error().message(), ::testing::HasSubstr(c.message)) << c.content;
  }
}

TEST_F(SessionMapTest, ReadErrorsOtherThanMissingAreReturned) {
  // Makes a folder at the path of the file, which gives a read error other than "not found".
  // Taking it for an empty map would hide the problem.
  fs::create_directories(file());
  auto map = LoadSessionMap();
  ASSERT_FALSE(map);
  EXPECT_EQ(map.error().message(), "read " + file().string() + ": is a directory");
}

TEST_F(SessionMapTest, SaveOfAFreshMapTakesTheDefaultPath) {
  // A map that was not loaded has no path yet; Save settles on the default one and keeps it.
  SessionMap map;
  ASSERT_TRUE(map.Save());
  EXPECT_EQ(map.path(), file());
  EXPECT_EQ(test::readText(file()), R"({"bindings":{}})");
}

TEST_F(SessionMapTest, UnwritableFileStillMintsInMemory) {
  // With a file in place of the parent folder, the map cannot be saved at all.
  test::writeText(env_.localAppData(), "a file where the folders should be");
  SessionMap map;
  const std::string uuid = map.GetOrMint("cursor", "abc");
  EXPECT_THAT(uuid, MatchesRegex(kUuidV4));
  // The failed save is not reported by GetOrMint, and the binding still holds for the life of this
  // map. Save is where the error comes out.
  EXPECT_EQ(map.GetOrMint("cursor", "abc"), uuid);
  EXPECT_FALSE(map.Save());
}

TEST_F(SessionMapTest, ConcurrentCallsInOneProcessAgree) {
  SessionMap map;
  std::vector<std::string> results(8);
  {
    std::vector<std::jthread> threads;
    // Each thread writes to its own element of results, so the map is the only thing they share.
    for (auto& result : results) threads.emplace_back([&] { result = map.GetOrMint("proxy", "same"); });
  }
  for (const auto& result : results) EXPECT_EQ(result, results.front());
  // One binding for eight callers shows that lookup and minting happen as one step; otherwise two
  // threads could each mint an id.
  EXPECT_THAT(map.bindings(), ElementsAre(Pair("proxy:same", results.front())));
}

TEST_F(SessionMapTest, ClearRemovesTheDefaultFileAndToleratesNone) {
  SessionMap map;
  // Nothing has been saved yet, and clearing still succeeds.
  EXPECT_TRUE(map.Clear());
  map.GetOrMint("cursor", "abc");
  ASSERT_TRUE(map.Clear());
  EXPECT_FALSE(fs::exists(file()));
}

}  // namespace
}  // namespace veze::state
