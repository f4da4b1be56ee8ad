/*
 * Pins the rendered help and usage texts byte for byte, using small command trees built in memory.
 * A test adds commands to a root, registers the default flags where the Flags section matters, and
 * then renders one node. Registration has to come before rendering, since the -h and -v lines come
 * from it.
 */
#include "cli/help.h"

#include <gtest/gtest.h>

namespace veze::cli {
namespace {

// Overwrites the action with one that just succeeds, so a test spells out only the parts that show
// in the text.
std::unique_ptr<Command> leaf(CommandSpec spec) {
  spec.action = [](Invocation&) { return Status{}; };
  return std::make_unique<Command>(std::move(spec));
}

TEST(HelpTest, ListsVisibleCommandsSortedAndPaddedToTheLongestNameEvenHidden) {
  Command root(
      CommandSpec{.use = "app", .shortHelp = "App agent", .longHelp = "App long help.\n\n", .version = "v1"});
  root.add(leaf({.use = "zeta", .shortHelp = "Last."}));
  root.add(leaf({.use = "alpha <x>", .shortHelp = "First."}));
  // The hidden name has 19 characters and still sets the width, so descriptions start 20 columns
  // after the names begin. It is not listed itself.
  root.add(leaf({.use = "_a-very-long-hidden", .hidden = true}));
  root.add(helpCommand("app"));
  root.initDefaultFlags();
  EXPECT_EQ(helpText(root),
            "App long help.\n"
            "\n"
            "Usage:\n"
            "  app [command]\n"
            "\n"
            "Available Commands:\n"
            "  alpha               First.\n"
            "  help                Help about any command\n"
            "  zeta                Last.\n"
            "\n"
            "Flags:\n"
            "  -h, --help      help for app\n"
            "  -v, --version   version for app\n"
            "\n"
            "Use \"app [command] --help\" for more information about a command.\n");
}

TEST(HelpTest, ShortNamesPadToElevenColumns) {
  Command root(CommandSpec{.use = "app"});
  Command& group = root.add(std::make_unique<Command>(CommandSpec{.use = "grp", .shortHelp = "Group."}));
  group.add(leaf({.use = "a", .shortHelp = "One."}));
  // The name is padded to 11 columns plus one space. usageText leaves out the short help, and
  // without registered flags there is no Flags section.
  EXPECT_EQ(usageText(group),
            "Usage:\n"
            "  app grp [command]\n"
            "\n"
            "Available Commands:\n"
            "  a           One.\n"
            "\n"
            "Use \"app grp [command] --help\" for more information about a command.\n");
}

TEST(HelpTest, LeafUsageShowsUseLineAliasesAndFlags) {
  Command root(CommandSpec{.use = "app"});
  Command& run = root.add(leaf({.use = "run [file]", .shortHelp = "Run it.", .aliases = {"go"}}));
  // A flag without a short form is indented so that its long name lines up with the others.
  run.flags().addString("mode", "fast", "how to run");
  run.initDefaultFlags();
  EXPECT_EQ(helpText(run),
            "Run it.\n"
            "\n"
            "Usage:\n"
            "  app run [file] [flags]\n"
            "\n"
            "Aliases:\n"
            "  run, go\n"
            "\n"
            "Flags:\n"
            "  -h, --help          help for run\n"
            "      --mode string   how to run (default \"fast\")\n");

  // Turning flagsInUseLine off drops "[flags]" from the use line, but the Flags section stays.
  // With no short help the text starts at Usage.
  Command& bare = root.add(leaf({.use = "bare", .flagsInUseLine = false}));
  bare.initDefaultFlags();
  EXPECT_EQ(helpText(bare), "Usage:\n  app bare\n\nFlags:\n  -h, --help   help for bare\n");
}

}  // namespace
}  // namespace veze::cli
