/*
 * Checks flag parsing on its own, without commands. Flags are declared with a type, a default and
 * a help text, then parse() stores the values it finds and returns the remaining words, and typed
 * getters read the values back. Declarations must come before parsing, since an undeclared name is
 * an error. Values stay in the set after a parse, so each test starts from a new one.
 */
#include "cli/flags.h"

#include <gtest/gtest.h>

namespace veze::cli {
namespace {

// The flag shapes of the real commands: strings with and without a
// default, a bool, an int, a float, and the built-in -h.
FlagSet sampleFlags() {
  FlagSet flags;
  flags.addString("event", "", "lifecycle event");
  flags.addString("tool", "unknown", "engine ToolName");
  flags.addBool("telemetry", "distill token usage");
  flags.addInt("tokens-used", 0, "tokens consumed this turn");
  flags.addFloat64("cost-usd", 0, "estimated cost in USD");
  flags.addBool("help", "help for emit", 'h');
  return flags;
}

Result<std::vector<std::string>> parse(FlagSet& flags, std::vector<std::string> args) {
  return flags.parse(args);
}

TEST(FlagsTest, AcceptsEveryValueForm) {
  FlagSet flags = sampleFlags();
  // Plain words between flags do not end the parsing and are returned in their order. Values may
  // be attached with "=" or follow as the next word, and integers accept a base prefix, so 0x10
  // reads as 16.
  const auto rest = parse(flags, {"--event=Stop", "first", "--tool", "claude-code", "--telemetry",
                                  "--tokens-used", "0x10", "--cost-usd=0.25", "-h", "second"});
  ASSERT_TRUE(rest) << rest.error().message();
  EXPECT_EQ(*rest, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(flags.getString("event"), "Stop");
  EXPECT_EQ(flags.getString("tool"), "claude-code");
  EXPECT_TRUE(flags.getBool("telemetry"));
  EXPECT_EQ(flags.getInt64("tokens-used"), 16);
  EXPECT_EQ(flags.getFloat64("cost-usd"), 0.25);
  EXPECT_TRUE(flags.getBool("help"));
  EXPECT_TRUE(flags.changed("event"));
}

TEST(FlagsTest, KeepsDefaultsOfFlagsNotGiven) {
  FlagSet flags = sampleFlags();
  ASSERT_TRUE(parse(flags, {}));
  EXPECT_EQ(flags.getString("tool"), "unknown");
  EXPECT_FALSE(flags.getBool("telemetry"));
  // changed() tells whether the flag was given on the command line, not whether it holds a value:
  // "tool" has one from its default.
  EXPECT_FALSE(flags.changed("tool"));
}

TEST(FlagsTest, BoolTakesOnlyAnAttachedValue) {
  FlagSet flags = sampleFlags();
  // A bool never consumes the next word. "false" after --telemetry is therefore returned as an
  // argument and the flag becomes true, while the attached "=false" does switch --help off.
  const auto rest = parse(flags, {"--telemetry", "false", "--help=false"});
  ASSERT_TRUE(rest);
  EXPECT_EQ(*rest, std::vector<std::string>{"false"});
  EXPECT_TRUE(flags.getBool("telemetry"));
  EXPECT_FALSE(flags.getBool("help"));

  // The second parse works on the same set and overwrites the earlier true. "F" is accepted as a
  // short form of false.
  ASSERT_TRUE(parse(flags, {"--telemetry=F"}));
  EXPECT_FALSE(flags.getBool("telemetry"));
}

TEST(FlagsTest, DoubleDashEndsFlagsAndValuesMayLookLikeFlags) {
  FlagSet flags = sampleFlags();
  // --event takes "--tool" as its value, so the lone "-" is next and counts as an ordinary
  // argument. The first "--" ends the flags and is dropped, which leaves --telemetry unset.
  const auto rest = parse(flags, {"--event", "--tool", "-", "--", "--telemetry", "-h"});
  ASSERT_TRUE(rest);
  EXPECT_EQ(flags.getString("event"), "--tool");  // a required value is taken whatever it looks like
  EXPECT_EQ(*rest, (std::vector<std::string>{"-", "--telemetry", "-h"}));
  EXPECT_FALSE(flags.getBool("telemetry"));
}

TEST(FlagsTest, ReportsErrorsWithPflagMessages) {
  struct Case {
    std::vector<std::string> args;
    const char* want;
  };
  for (
      const Case& c : {
          // An attached value is left out of the unknown-flag message, so --foo=1 is reported as
          // --foo. Shorthands are read letter by letter: in -hx the h is accepted and x fails, and
          // the message quotes the whole group. An empty attached value, as in --telemetry=, is
          // parsed and rejected, unlike the bare flag, which means true. A flag with a shorthand
          // is named in both forms when its value is invalid.
          Case{{"--foo"}, "unknown flag: --foo"},
          Case{{"--foo=1"}, "unknown flag: --foo"},
          Case{{"-x"}, "unknown shorthand flag: 'x' in -x"},
          Case{{"-hx"}, "unknown shorthand flag: 'x' in -x"},
          Case{{"-xh"}, "unknown shorthand flag: 'x' in -xh"},
          Case{{"--event"}, "flag needs an argument: --event"},
          Case{{"---x"}, "bad flag syntax: ---x"},
          Case{{"--=x"}, "bad flag syntax: --=x"},
          Case{
              {"--tokens-used", "abc"},
              R"(invalid argument "abc" for "--tokens-used" flag: strconv.ParseInt: parsing "abc": invalid syntax)"},
          Case{
              {"--cost-usd=x"},
              R"(invalid argument "x" for "--cost-usd" flag: strconv.ParseFloat: parsing "x": invalid syntax)"},
          Case{
              {"--telemetry="},
              R"(invalid argument "" for "--telemetry" flag: strconv.ParseBool: parsing "": invalid syntax)"},
          Case{
              {"-h=x"},
              R"(invalid argument "x" for "-h, --help" flag: strconv.ParseBool: parsing "x": invalid syntax)"},
      }) {
    // A new set for each row keeps a value stored before one failure from affecting the next.
    FlagSet flags = sampleFlags();
    const auto got = flags.parse(c.args);
    ASSERT_FALSE(got) << c.want;
    EXPECT_EQ(got.error().message(), c.want);
  }
}

// Rows are sorted by name, so the late "ratio" lands in the middle. Help texts start three spaces
// after the longest entry, here "--tokens-used int". Defaults of zero, false or empty text are not
// shown, and a text default is put in quotes.
TEST(FlagsTest, ListsFlagsSortedAlignedWithDefaults) {
  FlagSet flags = sampleFlags();
  flags.addFloat64("ratio", 0.5, "share");
  EXPECT_EQ(flags.usages(),
            "      --cost-usd float    estimated cost in USD\n"
            "      --event string      lifecycle event\n"
            "  -h, --help              help for emit\n"
            "      --ratio float       share (default 0.5)\n"
            "      --telemetry         distill token usage\n"
            "      --tokens-used int   tokens consumed this turn\n"
            "      --tool string       engine ToolName (default \"unknown\")\n");
}

}  // namespace
}  // namespace veze::cli
