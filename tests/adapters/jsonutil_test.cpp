/*
 * Checks the shared helpers that read, merge, query and remove one entry in a tool's JSON file,
 * addressed by a dotted key. Tests seed a file in a temporary home, apply an operation and mostly
 * compare the raw text, because the written form is part of the contract. The rest covers the
 * limits: missing files, empty files, null values and containers of the wrong kind. In these
 * refusals the user's file has to stay unchanged.
 */
#include "adapters/jsonutil/jsonutil.h"

#include <gtest/gtest.h>

#include "file_util.h"
#include "temp_env.h"

namespace veze::adapters::jsonutil {
namespace {

using test::readText;
using test::writeText;

class JsonUtilTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return env_.home() / ".tool" / "mcp.json"; }
  const nlohmann::json entry_ = {{"command", "npx"}, {"args", {"-y", "vezi-vov@latest"}}};
  test::TempEnv env_;
};

TEST_F(JsonUtilTest, MergeOnMissingFileCreatesFolderAndOnlyTheEntry) {
  ASSERT_TRUE(MergeAt(file(), "mcpServers.veze", entry_));
  const std::string expected =
      "{\n"
      "  \"mcpServers\": {\n"
      "    \"veze\": {\n"
      "      \"args\": [\n"
      "        \"-y\",\n"
      "        \"vezi-vov@latest\"\n"
      "      ],\n"
      "      \"command\": \"npx\"\n"
      "    }\n"
      "  }\n"
      "}";
  EXPECT_EQ(readText(file()), expected);
  EXPECT_EQ(test::modeOf(file()), 0644u);
  EXPECT_EQ(test::modeOf(file().parent_path()), 0755u);

  // Merging the same entry again must reproduce the same bytes, so repeated installs cause no
  // changes.
  ASSERT_TRUE(MergeAt(file(), "mcpServers.veze", entry_));
  EXPECT_EQ(readText(file()), expected);
}

TEST_F(JsonUtilTest, RewriteNormalisesOrderNumbersAndEscapes) {
  // Each member tests one rule of the output form: 1.0 becomes 1, 2.50 becomes 2.5, 1e21 gains a
  // plus sign and 0.0000001 turns into 1e-7. Keys are sorted, and &, <, > and the raw U+2028
  // character come out as escapes. The old "veze" value is replaced as a whole, so "stale" must
  // not survive.
  writeText(file(),
            "{\"z\": 1.0, \"a\": {\"y\": 2.50, \"b\": [], \"c\": {}}, \"big\": 1e21, \"tiny\": 0.0000001,"
            " \"s\": \"a&&b <x> \u2028\", \"mcpServers\": {\"old\": true, \"veze\": {\"stale\": 1}}}");
  ASSERT_TRUE(MergeAt(file(), "mcpServers.veze", {{"k", "v"}}));
  EXPECT_EQ(readText(file()),
            "{\n"
            "  \"a\": {\n"
            "    \"b\": [],\n"
            "    \"c\": {},\n"
            "    \"y\": 2.5\n"
            "  },\n"
            "  \"big\": 1e+21,\n"
            "  \"mcpServers\": {\n"
            "    \"old\": true,\n"
            "    \"veze\": {\n"
            "      \"k\": \"v\"\n"
            "    }\n"
            "  },\n"
            "  \"s\": \"a\\u0026\\u0026b \\u003cx\\u003e \\u2028\",\n"
            "  \"tiny\": 1e-7,\n"
            "  \"z\": 1\n"
            "}");
}

// A zero-byte file is an error when merging, although readJSON accepts one as an empty document.
TEST_F(JsonUtilTest, MergeRefusesZeroByteFile) {
  writeText(file(), "");
  auto merged = MergeAt(file(), "mcpServers.veze", entry_);
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().message(), "unexpected end of JSON input");
  EXPECT_EQ(readText(file()), "");
}

TEST_F(JsonUtilTest, NullDocumentOrContainerCountsAsEmptyObject) {
  writeText(file(), "null");
  ASSERT_TRUE(MergeAt(file(), "a.b", nlohmann::json::object()));
  EXPECT_EQ(readText(file()), "{\n  \"a\": {\n    \"b\": {}\n  }\n}");
  // A null met on the way down is replaced by an object, so "c" can be placed under "b".
  writeText(file(), R"({"a": {"b": null}})");
  ASSERT_TRUE(MergeAt(file(), "a.b.c", 1));
  EXPECT_EQ(readText(file()), "{\n  \"a\": {\n    \"b\": {\n      \"c\": 1\n    }\n  }\n}");
}

TEST_F(JsonUtilTest, HasEntryWalksObjectsOnly) {
  writeText(file(), R"({"amp": {"mcpServers": {"veze": null}}, "list": [], "dotted.name": {"veze": 1}})");
  struct Case {
    std::string_view key;
    bool present;
  };
  // A member whose value is null still counts as present. Keys are split at every dot, so the
  // literal member "dotted.name" cannot be reached, and an array such as "list" ends the walk.
  for (const Case& c : {Case{"amp.mcpServers.veze", true}, Case{"amp.mcpServers.other", false},
                        Case{"amp.missing.veze", false}, Case{"list.veze", false},
                        Case{"dotted.name.veze", false}, Case{"amp", true}}) {
    EXPECT_EQ(HasEntry(file(), c.key), c.present) << c.key;
  }
  EXPECT_FALSE(HasEntry(env_.home() / "absent.json", "amp"));
}

TEST_F(JsonUtilTest, RemoveLeavesEmptyContainerAndSkipsMissingOnes) {
  // No container: the file is not rewritten, so its odd layout survives.
  const std::string noContainer = "{\"other\":   1}";
  writeText(file(), noContainer);
  ASSERT_TRUE(RemoveAt(file(), "mcpServers.veze"));
  EXPECT_EQ(readText(file()), noContainer);

  // Container without the member: rewritten in normalised form.
  writeText(file(), R"({"mcpServers": {"x": 1}})");
  ASSERT_TRUE(RemoveAt(file(), "mcpServers.veze"));
  EXPECT_EQ(readText(file()), "{\n  \"mcpServers\": {\n    \"x\": 1\n  }\n}");

  writeText(file(), R"({"mcpServers": {"veze": {"command": "npx"}}})");
  ASSERT_TRUE(RemoveAt(file(), "mcpServers.veze"));
  // The emptied container is kept; removal does not climb up to delete parents.
  EXPECT_EQ(readText(file()), "{\n  \"mcpServers\": {}\n}");

  // Removing from a missing file succeeds and must not create its folder.
  ASSERT_TRUE(RemoveAt(env_.home() / "absent" / "x.json", "mcpServers.veze"));
  EXPECT_FALSE(std::filesystem::exists(env_.home() / "absent"));
}

TEST_F(JsonUtilTest, ContainerThatIsNotAnObjectIsNeverReplaced) {
  // Refused before anything is created: no empty "amp" is left behind either.
  nlohmann::json document = {{"other", {{"x", 1}}}, {"amp", {{"mcpServers", "mine"}}}};
  // Keeps a full copy, so that a partial change made before the refusal would show up in the
  // comparison.
  const nlohmann::json before = document;
  EXPECT_FALSE(mergeInto(document, "amp.mcpServers.veze", entry_));
  EXPECT_EQ(document, before);

  const std::string original = R"({"mcpServers": ["user", "servers"]})";
  writeText(file(), original);
  auto merged = MergeAt(file(), "mcpServers.veze", entry_);
  ASSERT_FALSE(merged);
  // The message names the file, the requested key and the container that blocked it, so the user
  // can find the spot.
  EXPECT_EQ(merged.error().message(),
            file().string() + ": cannot set mcpServers.veze: mcpServers is not an object");
  EXPECT_EQ(readText(file()), original);
  EXPECT_FALSE(HasEntry(file(), "mcpServers.veze"));
  // Unlike merging, removal succeeds here: an array cannot hold the entry, so there is nothing to
  // do and the file is not rewritten.
  EXPECT_TRUE(RemoveAt(file(), "mcpServers.veze"));
  EXPECT_EQ(readText(file()), original);
}

TEST_F(JsonUtilTest, ReadJsonTreatsMissingAndEmptyAsEmptyDocument) {
  auto missing = readJSON(file());
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, nlohmann::json::object());
  // A file that exists but is empty gives the same result as a missing one, whereas a valid array
  // below is refused because the document must be an object.
  writeText(file(), "");
  auto empty = readJSON(file());
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, nlohmann::json::object());
  writeText(file(), "[1]");
  EXPECT_FALSE(readJSON(file()));
}

}  // namespace
}  // namespace veze::adapters::jsonutil
