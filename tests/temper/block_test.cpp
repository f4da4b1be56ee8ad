/*
 * Pins the byte-exact behaviour of the marked block: how its text is framed, where it is found in
 * a text, and what injecting or removing it does to a file. The first two tests check the header
 * and the standard against literals. The file tests then build their expected contents from
 * blockText, so they keep working when the wording of the standard changes. Each file test plants
 * a file in a temporary folder, calls InjectBlock or RemoveBlock, and compares what is on disk
 * afterwards.
 */
#include "temper/block.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/files.h"
#include "temp_env.h"
#include "temper/standard_text.h"

namespace veze::temper {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Held as std::string so that the cases below can join them to literals with +.
const std::string kBegin(kBeginMarker);
const std::string kEnd(kEndMarker);

std::string basicBlock() { return blockText(Level::kBasic); }
std::string fullBlock() { return blockText(Level::kFull); }
std::string ultraBlock() { return blockText(Level::kUltra); }

// A failed read gives nullopt whatever its cause, so an expected nullopt in the tables below
// stands for a file that is not there.
std::optional<std::string> contentOf(const fs::path& file) {
  auto text = platform::readFile(file);
  if (!text) return std::nullopt;
  return *text;
}

TEST(BlockTextTest, FramesTheLevelHeaderAndTheWholeStandard) {
  const std::string ultraHeader =
      "<!-- vodu-dazade level: ultra — Restraint Ladder extremist; scope challenges active; "
      "Non-Negotiable Carve-Outs mandatory -->";
  // The standard ends in a newline of its own, as the next test asserts, so the extra newline here
  // leaves a blank line before the end marker.
  EXPECT_EQ(ultraBlock(),
            kBegin + "\n" + ultraHeader + "\n\n" + std::string(kTemperStandard) + "\n" + kEnd + "\n");
  // FilterLevel returns the text between the markers, so the level header is at its very first
  // byte and a blank line parts it from the standard.
  EXPECT_THAT(
      FilterLevel(Level::kBasic),
      StartsWith("<!-- vodu-dazade level: basic — Restraint Ladder advisory; Non-Negotiable Carve-Outs "
                 "mandatory -->\n\n# VEZE Temper Standard\n"));
  EXPECT_THAT(
      FilterLevel(Level::kFull),
      StartsWith("<!-- vodu-dazade level: full (default) — Restraint Ladder enforced; Token-Efficiency "
                 "Rules enforced; Non-Negotiable Carve-Outs mandatory -->\n\n"));
}

TEST(BlockTextTest, StandardKeepsItsFixedStructure) {
  const std::string text(kTemperStandard);
  ASSERT_THAT(text, StartsWith("# VEZE Temper Standard\n"));
  ASSERT_EQ(text.back(), '\n');
  // Headings in their order; sections are separated by a line of hyphens.
  std::size_t at = 0;
  for (std::string_view heading :
       {"## The Restraint Ladder\n", "## Token-Efficiency Rules\n",
        "## The `vodu-dazade:` Marker Convention\n", "## Non-Negotiable Carve-Outs\n",
        "### Input validation at trust boundaries\n", "### Error handling that prevents data loss\n",
        "### Security controls\n", "### Accessibility basics\n", "### Anything explicitly requested\n",
        "## Levels\n", "### basic\n", "### full (default)\n", "### ultra\n", "## Summary\n"}) {
    std::size_t found = text.find(heading, at);
    ASSERT_NE(found, std::string::npos) << heading;
    // The next search begins at this match, so a heading that occurs only earlier in the text is
    // reported as missing. That is how the loop checks the order as well as the presence.
    at = found;
  }
  EXPECT_THAT(text, HasSubstr("Version: 1.0.0\n"));
  EXPECT_THAT(text, HasSubstr("\n---\n\n## Token-Efficiency Rules\n"));
  EXPECT_THAT(
      text,
      HasSubstr("// vodu-dazade: <what was simplified> · ceiling: <known limit> · upgrade: <when/how>"));
  EXPECT_THAT(
      text,
      HasSubstr("| Rule | basic | full | ultra |\n"
                "|---|---|---|---|\n"
                "| Restraint Ladder | advisory | enforced | extremist |\n"
                "| Token-Efficiency Rules | — | enforced | enforced |\n"
                "| `vodu-dazade:` markers | encouraged | required for ceilings | required everywhere |\n"
                "| Non-Negotiable Carve-Outs | mandatory | mandatory | mandatory |\n"
                "| Scope challenges | — | — | active |\n"));
  // The block markers never appear inside the standard, or a block would
  // end early.
  EXPECT_EQ(text.find(kBegin), std::string::npos);
  EXPECT_EQ(text.find(kEnd), std::string::npos);
}

TEST(BlockIndexTest, FindsTheFirstCompleteBlock) {
  struct Case {
    std::string name;
    std::string text;
    std::optional<BlockSpan> span;
  };
  const std::string block = kBegin + "\nx\n" + kEnd;
  // Offsets are in bytes and the end is exclusive. In the fourth case "a\n" puts the start at 2,
  // and the end lies one past the block because one newline after the end marker belongs to the
  // span; the second newline stays outside. An end marker that comes before the begin marker does
  // not close a block.
  const Case cases[] = {
      {"no marker", "plain\n", std::nullopt},
      {"begin without end", "a\n" + kBegin + "\nx\n", std::nullopt},
      {"end before begin only", kEnd + "\n" + kBegin + "\n", std::nullopt},
      {"takes one newline after the end", "a\n" + block + "\n\nb", BlockSpan{2, 2 + block.size() + 1}},
      {"end at end of text", "a\n" + block, BlockSpan{2, 2 + block.size()}},
      {"first of two", block + "\n" + block + "\n", BlockSpan{0, block.size() + 1}},
  };
  for (const Case& c : cases) {
    auto span = blockIndex(c.text);
    // Must stop the test on a mismatch, because c.span is dereferenced below whenever a span was
    // found.
    ASSERT_EQ(span.has_value(), c.span.has_value()) << c.name;
    if (!span) continue;
    EXPECT_EQ(span->start, c.span->start) << c.name;
    EXPECT_EQ(span->end, c.span->end) << c.name;
  }
}

class BlockFileTest : public ::testing::Test {
 protected:
  fs::path file(const std::string& name = "AGENTS.md") const { return env_.root() / name; }

  // A failed ASSERT leaves only this helper. The failure is recorded, but the calling test runs on
  // without its file.
  void plant(const fs::path& path, const std::string& content) const {
    ASSERT_TRUE(platform::makeDirs(path.parent_path()));
    ASSERT_TRUE(platform::writeFile(path, content, 0644));
  }

  // Whether permission bits bind this process (they do not for root).
  bool permissionsBind(const fs::path& readOnly) const { return !std::ofstream(readOnly, std::ios::app); }

  // GoogleTest builds a new fixture object for each test, so no test shares this environment
  // object with another.
  test::TempEnv env_;
};

TEST_F(BlockFileTest, InjectFollowsTheByteRules) {
  // A begin marker without an end. Alone it is no block and stays as user text, but if a complete
  // block follows, this earlier begin marker is where the replaced span starts.
  const std::string half = "a\n" + kBegin + "\nstale\n";
  struct Case {
    std::string name;
    std::optional<std::string> before;  // nullopt: no file
    std::string after;
  };
  // Appending first ends an unfinished last line and then adds one newline as a separator, so
  // "abc" and "abc\n" give the same result, while "abc\n\n" ends up with two blank lines. An empty
  // file gets no separator. Replacing touches only the span: in the last case everything from the
  // first begin marker to the end marker goes, including "stale" and the second begin marker.
  const Case cases[] = {
      {"missing file", std::nullopt, ultraBlock()},
      {"empty file", "", ultraBlock()},
      {"no final newline", "abc", "abc\n\n" + ultraBlock()},
      {"final newline", "abc\n", "abc\n\n" + ultraBlock()},
      {"blank line already", "abc\n\n", "abc\n\n\n" + ultraBlock()},
      {"carriage returns kept", "abc\r\n", "abc\r\n\n" + ultraBlock()},
      {"block replaced in place", "top\n\n" + basicBlock() + "bottom\n",
       "top\n\n" + ultraBlock() + "bottom\n"},
      {"block without its newline", "top\n" + basicBlock().substr(0, basicBlock().size() - 1) + "tail",
       "top\n" + ultraBlock() + "tail"},
      {"half a block gets a complete one", half, half + "\n" + ultraBlock()},
      {"first begin through end replaced", half + "\n" + basicBlock() + "after\n",
       "a\n" + ultraBlock() + "after\n"},
  };
  for (const Case& c : cases) {
    // The pointer difference is the index of the case, which gives each one its own folder. In the
    // missing file case the folder does not exist either.
    const fs::path target = file("inject-" + std::to_string(&c - cases) + "/AGENTS.md");
    if (c.before) plant(target, *c.before);
    ASSERT_TRUE(InjectBlock(target, Level::kUltra)) << c.name;
    EXPECT_EQ(contentOf(target), c.after) << c.name;
  }
}

TEST_F(BlockFileTest, InjectCreatesMissingFoldersAndAnEmptyPathDoesNothing) {
  const fs::path target = env_.root() / ".claude" / "CLAUDE.md";
  ASSERT_TRUE(InjectBlock(target, Level::kFull));
  EXPECT_EQ(contentOf(target), fullBlock());
  // The mask leaves just the read, write and execute bits to compare.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0644));
  // An empty path counts as success for both calls, so a caller need not test for it first.
  EXPECT_TRUE(InjectBlock({}, Level::kFull));
  EXPECT_TRUE(RemoveBlock({}));
}

TEST_F(BlockFileTest, ReinjectingLeavesOneBlockWithTheNewHeader) {
  const fs::path target = file();
  plant(target, "# mine\n");
  // This call appends the block and its separator. The two after it find a complete block and
  // replace it in place, so neither the block nor the blank line piles up.
  ASSERT_TRUE(InjectBlock(target, Level::kBasic));
  ASSERT_TRUE(InjectBlock(target, Level::kUltra));
  ASSERT_TRUE(InjectBlock(target, Level::kUltra));  // codex and aider share this file
  EXPECT_EQ(contentOf(target), "# mine\n\n" + ultraBlock());
}

TEST_F(BlockFileTest, RemoveFollowsTheByteRules) {
  struct Case {
    std::string name;
    std::string before;
    std::optional<std::string> after;  // nullopt: file deleted
  };
  // Removal also takes one newline before the block if that leaves the text before it ending in a
  // newline: "abc\n\n" becomes "abc\n", while "top\n" keeps its only one. If just white space
  // remains, the file is deleted. A text without a complete block is left as it was, and the call
  // still succeeds.
  const Case cases[] = {
      {"blank line before the block goes too", "abc\n\n" + fullBlock(), "abc\n"},
      {"only the block", fullBlock(), std::nullopt},
      {"block after two newlines at the start", "\n\n" + fullBlock(), std::nullopt},
      {"white space left over", "  \n\n" + fullBlock() + "\t\n", std::nullopt},
      {"text around the block", "top\n" + fullBlock() + "bottom\n", "top\nbottom\n"},
      {"blank line before, text after", "top\n\n" + fullBlock() + "bottom\n", "top\nbottom\n"},
      {"half a block stays", "a\n" + kBegin + "\n", "a\n" + kBegin + "\n"},
      {"no block", "plain", "plain"},
  };
  for (const Case& c : cases) {
    const fs::path target = file("remove-" + std::to_string(&c - cases) + ".md");
    plant(target, c.before);
    ASSERT_TRUE(RemoveBlock(target)) << c.name;
    EXPECT_EQ(contentOf(target), c.after) << c.name;
  }
  // Nothing to remove is a success, not an error.
  EXPECT_TRUE(RemoveBlock(file("missing.md")));
}

TEST_F(BlockFileTest, InjectThenRemoveGivesTheUserTextBack) {
  for (const std::string original : {"abc\n", "# notes\n\n- keep me\n", "abc"}) {
    // The same path serves every round, so plant has to replace what the round before left there.
    const fs::path target = file();
    plant(target, original);
    ASSERT_TRUE(InjectBlock(target, Level::kFull));
    ASSERT_TRUE(RemoveBlock(target));
    // Injection gave the text a final newline; removal keeps it.
    EXPECT_EQ(contentOf(target), original.back() == '\n' ? original : original + "\n");
  }
}

TEST_F(BlockFileTest, HasBlockLooksForTheBeginMarkerOnly) {
  const fs::path target = file();
  EXPECT_EQ(HasBlock(target), false);
  EXPECT_EQ(HasBlock({}), false);
  plant(target, "plain\n");
  EXPECT_EQ(HasBlock(target), false);
  // No end marker follows, so blockIndex would find no span here. A true answer therefore does not
  // promise that RemoveBlock has something to remove.
  plant(target, "x\n" + kBegin + "\n");
  EXPECT_EQ(HasBlock(target), true);
}

TEST_F(BlockFileTest, UnreadableTargetFailsAndStaysUntouched) {
  // A folder where the file should be cannot be read by anyone.
  const fs::path target = file("CLAUDE.md");
  // Makes a folder at the path of the target itself, which fails to read as a file even for root,
  // unlike a file with its permission bits taken away.
  ASSERT_TRUE(platform::makeDirs(target));
  auto injected = InjectBlock(target, Level::kFull);
  ASSERT_FALSE(injected);
  EXPECT_THAT(injected.error().message(), StartsWith("read " + target.string() + ": "));
  EXPECT_FALSE(RemoveBlock(target));
  // A target that cannot be read looks the same as one without a block; only the other two calls
  // report the failure.
  EXPECT_FALSE(HasBlock(target));
  EXPECT_TRUE(fs::is_directory(target));
}

TEST_F(BlockFileTest, ReadOnlyTargetFailsWithoutLosingALine) {
  const fs::path target = file();
  // Holds a complete block between user lines, so both calls below have a change to write and
  // cannot succeed by doing nothing.
  const std::string mine = "# mine\n\n" + basicBlock() + "tail\n";
  plant(target, mine);
  fs::permissions(target, fs::perms::owner_read);
  // The probe opens the file for appending, which does not truncate it, so the planted text is
  // still whole for the comparison at the end.
  if (!permissionsBind(target)) GTEST_SKIP() << "permission bits do not bind this user";
  EXPECT_FALSE(InjectBlock(target, Level::kUltra));
  EXPECT_FALSE(RemoveBlock(target));
  EXPECT_EQ(contentOf(target), mine);
}

}  // namespace
}  // namespace veze::temper
