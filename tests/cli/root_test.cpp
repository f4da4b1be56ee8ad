// The built executable, run as a user or a hook runs it: exact output
// bytes and exit status.
#include "cli/root.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/deployment.h"
#include "platform/env.h"
#include "process_runner.h"

namespace veze::cli {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Compares the head and the tail of the listing, so commands sorting after budget can come and go
// without touching this test.
TEST(VezeBinaryTest, BareCommandPrintsRootHelp) {
  const test::RunResult result = test::runVeze({});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_THAT(result.out, StartsWith(fmt::format(
                              "VEZE — observe, control, and optimize every AI coding session. See {}.\n\n"
                              "Usage:\n  veze [command]\n\nAvailable Commands:\n"
                              "  budget              List your budgets with period-to-date spend.\n",
                              config::kWebsiteUrl)));
  EXPECT_THAT(result.out, EndsWith("Flags:\n"
                                   "  -h, --help      help for veze\n"
                                   "  -v, --version   version for veze\n"
                                   "\n"
                                   "Use \"veze [command] --help\" for more information about a command.\n"));
  // The hidden commands still run when named, as HiddenCommandsStillAnswer shows, so their absence
  // here concerns the listing alone.
  EXPECT_THAT(result.out, Not(HasSubstr("_post-update-repair")));
  EXPECT_THAT(result.out, Not(HasSubstr("_finalize-copilot")));
}

// On an argument error stdout stays empty and stderr carries the message twice: after "Error: "
// above the usage, and alone on the last line.
TEST(VezeBinaryTest, ArgumentErrorsPrintUsageAndTheMessageAgain) {
  const test::RunResult result = test::runVeze({"connect"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "Error: accepts 1 arg(s), received 0\n"
            "Usage:\n"
            "  veze connect <tool|all> [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for connect\n"
            "\n"
            "accepts 1 arg(s), received 0\n");

  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The rows cover a minimum count, a maximum count, a command that takes no arguments and a flag
  // value that doesn't parse. The last one wraps the integer parser's message unchanged inside the
  // flag's own.
  for (
      const Case& c : {
          Case{{"set-goal"}, "requires at least 1 arg(s), only received 0"},
          Case{{"nudge", "on", "off"}, "accepts at most 1 arg(s), received 2"},
          Case{{"temper", "basic", "full"}, "accepts at most 1 arg(s), received 2"},
          Case{{"budget", "extra"}, R"(unknown command "extra" for "veze budget")"},
          Case{
              {"emit", "--tokens-used", "abc"},
              R"(invalid argument "abc" for "--tokens-used" flag: strconv.ParseInt: parsing "abc": invalid syntax)"},
      }) {
    const test::RunResult run = test::runVeze(c.args);
    EXPECT_EQ(run.exitCode, 1) << c.message;
    // The usage text between the two messages differs per command, so just both ends are compared.
    // The double newline pins the blank line that separates the usage from the repeated message.
    EXPECT_THAT(run.err, StartsWith("Error: " + c.message + "\nUsage:\n")) << c.message;
    EXPECT_THAT(run.err, EndsWith("\n\n" + c.message + "\n")) << c.message;
  }
}

TEST(VezeBinaryTest, UnknownCommandSuggestsAndPointsToHelp) {
  const test::RunResult result = test::runVeze({"cnnect"});
  EXPECT_EQ(result.exitCode, 1);
  // The message ends with a newline of its own and the printer adds another. That gives the blank
  // line before "Run 'veze --help'" and the one at the very end.
  const std::string message = "unknown command \"cnnect\" for \"veze\"\n\nDid you mean this?\n\tconnect\n";
  EXPECT_EQ(result.err, "Error: " + message + "\nRun 'veze --help' for usage.\n" + message + "\n");
}

TEST(VezeBinaryTest, PrintsVersions) {
  const test::RunResult version = test::runVeze({"version"});
  EXPECT_EQ(version.exitCode, 0);
  // The platform names come from the test's own process, so the line matches when the test and the
  // executable are built for the same system and architecture.
  EXPECT_EQ(version.out, fmt::format("veze v3.6.5 ({}/{})\n", platform::osName(), platform::archName()));
  // The flags print a different line from the version command: the word "version" is added and the
  // platform is left out.
  for (const char* flag : {"--version", "-v"}) {
    const test::RunResult result = test::runVeze({flag});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "veze version v3.6.5\n");
    EXPECT_EQ(result.err, "");
  }
}

TEST(VezeBinaryTest, HiddenCommandsStillAnswer) {
  const test::RunResult result = test::runVeze({"_finalize-copilot", "--help"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_THAT(result.out, StartsWith("Internal: wait for Copilot shutdown usage and refinalize"));
  // The six leading spaces mean that the flag has no short form.
  EXPECT_THAT(result.out, HasSubstr("      --session string   Copilot session id to finalize\n"));
}

// Neither the exit status nor stdout is checked, so pause may fail here for other reasons. What
// counts is that the extra word draws no complaint about arguments or unknown commands.
TEST(VezeBinaryTest, CommandsWithoutArgumentRuleIgnoreExtraArguments) {
  const test::RunResult result = test::runVeze({"pause", "something"});
  EXPECT_THAT(result.err, Not(HasSubstr("arg(s)")));
  EXPECT_THAT(result.err, Not(HasSubstr("unknown command")));
}

}  // namespace
}  // namespace veze::cli
