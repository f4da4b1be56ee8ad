/*
 * Covers version parsing and comparison, and the PowerShell script that swaps the program file on
 * Windows. The version tests go from parseSemverCore to the comparisons built on such versions,
 * including text that does not parse. The script tests only search the generated text for its
 * quoting and the order of its steps; nothing is run.
 */
#include "updater/semver.h"

#include <gtest/gtest.h>

#include "updater/swap_script.h"

namespace veze::updater {
namespace {

// Outer white space, one leading "v" and a pre-release or build suffix are accepted and dropped.
// The core needs exactly three numbers, each within a signed 64-bit integer: 9223372036854775807
// is the largest, and one more gives nullopt.
TEST(Semver, ParsesTheCoreAndRejectsAnythingElse) {
  struct Case {
    std::string_view text;
    std::optional<SemverCore> want;
  };
  const Case cases[] = {
      {"v3.6.5", SemverCore{3, 6, 5}},
      {"  3.6.5\n", SemverCore{3, 6, 5}},
      {"3.7.0-beta.2", SemverCore{3, 7, 0}},
      {"v1.2.3+build.7", SemverCore{1, 2, 3}},
      {"9223372036854775807.0.0", SemverCore{9223372036854775807, 0, 0}},
      {"vv3.6.5", std::nullopt},
      {"3.7", std::nullopt},
      {"3.x.0", std::nullopt},
      {"3.6.5.1", std::nullopt},
      {"3..5", std::nullopt},
      {"latest", std::nullopt},
      {"", std::nullopt},
      {"9223372036854775808.0.0", std::nullopt},
      {"3. 6.5", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseSemverCore(c.text), c.want) << c.text;
}

TEST(Semver, ComparesComponentWiseAndNeverAcrossUnparsableText) {
  EXPECT_EQ(compareSemver("v3.6.5", "3.6.5"), 0);
  EXPECT_EQ(compareSemver("3.6.5", "3.10.0"), -1);  // numeric, not lexical
  EXPECT_EQ(compareSemver("4.0.0", "3.99.99"), 1);
  EXPECT_EQ(compareSemver("3.6.5", "latest"), std::nullopt);

  EXPECT_TRUE(semverLess("v3.6.5", "3.6.6"));
  EXPECT_FALSE(semverLess("3.6.6", "v3.6.5"));
  // "3.7" does not parse, so the comparison has no result and semverLess is false in both
  // directions. False therefore does not mean "equal or newer".
  EXPECT_FALSE(semverLess("3.6.5", "3.7"));
  EXPECT_FALSE(semverLess("3.7", "3.6.5"));
  // Only the core counts, so a release candidate equals its release.
  EXPECT_TRUE(semverEqual("v3.6.5", "3.6.5-rc.1"));
  // Unparsable text is not equal even to itself.
  EXPECT_FALSE(semverEqual("x", "x"));
}

TEST(SwapScript, QuotesEveryPathAndSwapsInOrder) {
  const std::string script =
      windowsSwapScript(4242, R"(C:\Users\O'Brien\veze.exe)", R"(C:\Temp\.veze-update-1)",
                        R"(C:\Users\O'Brien\veze.exe.exe.bak)", R"(C:\Temp\veze-win-update-2.ps1)");
  EXPECT_NE(script.find("$pidToWait = 4242"), std::string::npos);
  EXPECT_NE(script.find(R"($live = 'C:\Users\O''Brien\veze.exe')"), std::string::npos);
  EXPECT_NE(script.find(R"($bak = 'C:\Users\O''Brien\veze.exe.exe.bak')"), std::string::npos);
  EXPECT_NE(script.find(R"($self = 'C:\Temp\veze-win-update-2.ps1')"), std::string::npos);
  // A single undoubled quote anywhere would end the PowerShell string early.
  EXPECT_EQ(script.find("O'B"), std::string::npos);

  const std::size_t silent = script.find("$ErrorActionPreference = 'SilentlyContinue'");
  const std::size_t wait = script.find("-lt 240");
  const std::size_t backup = script.find("Move-Item -LiteralPath $live -Destination $bak -Force");
  const std::size_t place = script.find("Move-Item -LiteralPath $stage -Destination $live -Force");
  const std::size_t cleanup = script.find("Remove-Item -LiteralPath $self -Force");
  // A step that is not found has position npos, the largest value. Proving that the last step
  // exists makes the chain of EXPECT_LT below fail if an earlier one is missing.
  ASSERT_NE(cleanup, std::string::npos);
  EXPECT_LT(silent, wait);
  EXPECT_LT(wait, backup);
  EXPECT_LT(backup, place);
  EXPECT_LT(place, cleanup);
  EXPECT_NE(script.find("Start-Sleep -Milliseconds 500"), std::string::npos);
}

TEST(SwapScript, PowershellQuoteDoublesEveryQuote) {
  // Quotes inside are doubled and one pair is put around the whole: a'b''c becomes 'a''b''''c'.
  EXPECT_EQ(powershellQuote(""), "''");
  EXPECT_EQ(powershellQuote("a'b''c"), "'a''b''''c'");
}

}  // namespace
}  // namespace veze::updater
