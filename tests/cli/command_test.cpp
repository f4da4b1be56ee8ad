/*
 * Exercises command lookup, argument rules, flags, help and error output through a small made-up
 * command tree. A test sends one command line through the root, and the recording actions store
 * the path and arguments they received in the fixture, which shows what command was reached. Those
 * recordings are not cleared between runs, so a check that nothing ran must come before any
 * successful run in the same test. Failures are judged both by the returned error and by the text
 * on the error stream.
 */
#include "cli/command.h"

#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/help.h"

namespace veze::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Keeps a failed command line, which has an error and no exit status, apart from a command that
// ran and chose a nonzero status.
struct Outcome {
  std::optional<int> exitCode;  // nullopt when the command line failed
  std::string error;
  std::string out;
  std::string err;
};

// A small tree with one command per argument rule and the cases the
// dispatcher must tell apart. Actions record what they received.
class CommandTest : public ::testing::Test {
 protected:
  // The order of registration matters: suggestions list status before set-goal because it is added
  // first.
  CommandTest() {
    root_ = std::make_unique<Command>(CommandSpec{
        .use = "app", .shortHelp = "App agent", .longHelp = "App - does things.", .version = "v1.2.3"});
    add({.use = "connect <tool>", .shortHelp = "Connect a tool.", .args = ArgRule::exactly(1)});
    // The returned reference is the command already stored in the tree, so flags can still be
    // attached after it has been added.
    add({.use = "status", .shortHelp = "Show state."}).flags().addBool("inline", "one line");
    add({.use = "nudge [on|off]", .shortHelp = "Switch nudges.", .args = ArgRule::atMost(1)});
    add({.use = "budget", .shortHelp = "List budgets.", .args = ArgRule::none()});
    add({.use = "set-goal <text>", .shortHelp = "Set the goal.", .args = ArgRule::atLeast(1)})
        .flags()
        .addString("session", "", "session UUID");
    // Returns success but sets the exit status to 7, which shows that a nonzero status alone is
    // not an error and prints no usage.
    add({.use = "daemon", .shortHelp = "Run the daemon.", .action = [](Invocation& in) {
           in.exitCode = 7;
           return Status{};
         }});
    add({.use = "fail", .shortHelp = "Always fails.", .action = [](Invocation&) {
           return Status(fail("broken"));
         }});
    add({.use = "_secret", .shortHelp = "Hidden.", .hidden = true});
    // The group bypasses the add() helper, which would give it a recording action. Without an
    // action of its own, running the group prints its help.
    Command& group =
        root_->add(std::make_unique<Command>(CommandSpec{.use = "group", .shortHelp = "A group."}));
    group.add(
        std::make_unique<Command>(CommandSpec{.use = "leaf", .shortHelp = "A leaf.", .action = record()}));
    root_->add(helpCommand("app"));
  }

  Command& add(CommandSpec spec) {
    // Only specs without an action get the recording one, so daemon and fail keep theirs.
    if (!spec.action) spec.action = record();
    return root_->add(std::make_unique<Command>(std::move(spec)));
  }

  // The action writes to this fixture through the captured pointer. The path it stores is the full
  // one from the root, such as "app group leaf".
  Action record() {
    return [this](Invocation& in) {
      ran_ = in.command.path();
      args_ = in.args;
      return Status{};
    };
  }

  Outcome run(std::vector<std::string> args) {
    std::ostringstream out;
    std::ostringstream err;
    const auto status = root_->execute(args, out, err);
    return {status ? std::optional(*status) : std::nullopt, status ? "" : status.error().message(), out.str(),
            err.str()};
  }

  std::unique_ptr<Command> root_;
  std::string ran_;
  std::vector<std::string> args_;
};

TEST_F(CommandTest, RunsTheNamedCommandWithItsArguments) {
  // "abc" is taken as the value of --session, so only "ship" and "it" remain as arguments.
  const Outcome outcome = run({"set-goal", "--session", "abc", "ship", "it"});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(ran_, "app set-goal");
  EXPECT_EQ(args_, (std::vector<std::string>{"ship", "it"}));

  // Everything after "--" is passed on untouched, and the "--" itself is dropped.
  run({"group", "leaf", "--", "--not-a-flag"});
  EXPECT_EQ(ran_, "app group leaf");
  EXPECT_EQ(args_, std::vector<std::string>{"--not-a-flag"});
}

TEST_F(CommandTest, FlagsMayPrecedeTheCommandName) {
  // --session belongs to set-goal, not to the root. The lookup still has to skip the flag together
  // with its value, or "abc" would be taken for the command name.
  run({"--session", "abc", "set-goal", "x"});
  EXPECT_EQ(ran_, "app set-goal");
  EXPECT_EQ(args_, std::vector<std::string>{"x"});
}

TEST_F(CommandTest, ArgumentRulesFailWithTheirMessages) {
  struct Case {
    std::vector<std::string> args;
    const char* want;
  };
  // A command that takes no arguments reports an extra one as an unknown command, unlike the
  // counting rules. The recorded path is never reset, so the status run that succeeds has to stay
  // after this loop.
  for (const Case& c : {
           Case{{"connect"}, "accepts 1 arg(s), received 0"},
           Case{{"connect", "a", "b"}, "accepts 1 arg(s), received 2"},
           Case{{"nudge", "on", "off"}, "accepts at most 1 arg(s), received 2"},
           Case{{"set-goal"}, "requires at least 1 arg(s), only received 0"},
           Case{{"budget", "extra"}, R"(unknown command "extra" for "app budget")"},
       }) {
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.exitCode, std::nullopt) << c.want;
    EXPECT_EQ(outcome.error, c.want);
    EXPECT_THAT(outcome.err, StartsWith(std::string("Error: ") + c.want + "\nUsage:\n"));
    EXPECT_TRUE(ran_.empty()) << c.want;
  }
  EXPECT_TRUE(run({"status", "anything", "else"}).exitCode == 0) << "an unspecified rule takes any arguments";
}

TEST_F(CommandTest, PrintsErrorThenUsageThenBlankLine) {
  const Outcome outcome = run({"connect"});
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err,
            "Error: accepts 1 arg(s), received 0\n"
            "Usage:\n"
            "  app connect <tool> [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for connect\n"
            "\n");
}

TEST_F(CommandTest, ActionFailureIsReportedWithUsage) {
  const Outcome outcome = run({"fail"});
  EXPECT_EQ(outcome.error, "broken");
  EXPECT_THAT(outcome.err, StartsWith("Error: broken\nUsage:\n  app fail [flags]\n"));
}

TEST_F(CommandTest, ActionMayChooseTheExitStatus) { EXPECT_EQ(run({"daemon"}).exitCode, 7); }

TEST_F(CommandTest, UnknownCommandSuggestsCloseAndPrefixNamesWithoutUsage) {
  const Outcome outcome = run({"conect"});
  EXPECT_EQ(outcome.error, "unknown command \"conect\" for \"app\"\n\nDid you mean this?\n\tconnect\n");
  // The error text already ends in a line break after its suggestions, so the added one leaves an
  // empty line before the hint. The hint stands in place of the usage.
  EXPECT_EQ(outcome.err, "Error: " + outcome.error + "\nRun 'app --help' for usage.\n");

  // Prefix matches in registration order; hidden commands and help never.
  EXPECT_EQ(run({"s"}).error,
            "unknown command \"s\" for \"app\"\n\nDid you mean this?\n\tstatus\n\tset-goal\n");
  EXPECT_EQ(run({"_sec"}).error, R"(unknown command "_sec" for "app")");
  EXPECT_EQ(run({"hel"}).error, R"(unknown command "hel" for "app")");
}

TEST_F(CommandTest, HelpFlagWinsOverArgumentRulesButNotOverFlagErrors) {
  const Outcome help = run({"connect", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_THAT(help.out, StartsWith("Connect a tool.\n\nUsage:\n  app connect <tool> [flags]\n"));

  // Flags are parsed to the end before help is honoured, so the unknown flag still fails although
  // --help came first, and no help is printed.
  const Outcome bad = run({"status", "--help", "--bogus"});
  EXPECT_EQ(bad.error, "unknown flag: --bogus");
  EXPECT_EQ(bad.out, "");
}

TEST_F(CommandTest, HelpFlagBeforeACommandNameShowsTheRootHelp) {
  // -h is not known while the command is looked up, so "status" reads as
  // its value and the root runs.
  const Outcome outcome = run({"-h", "status"});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_THAT(outcome.out, StartsWith("App - does things.\n\nUsage:\n  app [command]\n"));
  EXPECT_TRUE(ran_.empty());
}

TEST_F(CommandTest, RootWithoutActionPrintsHelpAndVersionFlagPrintsVersion) {
  const Outcome bare = run({});
  EXPECT_EQ(bare.exitCode, 0);
  EXPECT_THAT(bare.out, HasSubstr("Available Commands:"));

  // A command without an action prints its own help, whether it is the root or a group below it.
  const Outcome group = run({"group"});
  EXPECT_THAT(group.out, StartsWith("A group.\n\nUsage:\n  app group [command]\n"));

  EXPECT_EQ(run({"--version"}).out, "app version v1.2.3\n");
  EXPECT_EQ(run({"-v"}).out, "app version v1.2.3\n");
  // The version flag exists on the root only, so a subcommand rejects -v.
  EXPECT_EQ(run({"status", "-v"}).error, "unknown shorthand flag: 'v' in -v");
}

TEST_F(CommandTest, HelpCommandShowsTopicsAndRejectsUnknownOnes) {
  const Outcome topic = run({"help", "group", "leaf"});
  EXPECT_EQ(topic.out,
            "A leaf.\n\nUsage:\n  app group leaf [flags]\n\nFlags:\n  -h, --help   help for leaf\n");

  // The root never ran, so its usage has no flags yet.
  const Outcome unknown = run({"help", "nope", "a`b"});
  // An unknown topic is reported on the error stream but does not change the exit status. Topics
  // are quoted with backquotes, except that one containing a backquote itself gets double quotes.
  EXPECT_EQ(unknown.exitCode, 0);
  EXPECT_THAT(unknown.err, StartsWith("Unknown help topic [`nope` \"a`b\"]\nUsage:\n  app [command]\n"));
  EXPECT_THAT(unknown.err, Not(HasSubstr("Flags:")));
}

}  // namespace
}  // namespace veze::cli
