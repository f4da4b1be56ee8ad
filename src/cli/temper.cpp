/*
 * Describes the temper command and hands its argument, the global flag and the output stream to
 * temper::runTemperCommand, whose result becomes the command's own. Nothing is interpreted here
 * beyond the limit of one argument.
 */
#include "cli/temper.h"

#include "temper/temper_command.h"

namespace veze::cli {

// The level names are spelled out in the use line, the long help and validArgs, so a new or
// renamed level has to be changed in all three as well as in the code that runs it.
std::unique_ptr<Command> temperCommand() {
  auto command = std::make_unique<Command>(CommandSpec{
      .use = "temper [status|basic|full|ultra|off]",
      .shortHelp = "Show or set the Temper enforcement level for AI coding sessions.",
      .longHelp =
          "veze temper — manage the VEZE Temper behavioral governance layer.\n"
          "\n"
          "Temper injects the VEZE Temper Standard into each AI tool's rules/instruction\n"
          "surface, governing how the AI applies the Restraint Ladder and token-efficiency\n"
          "rules during coding sessions.\n"
          "\n"
          "Levels:\n"
          "  basic  Advisory — Restraint Ladder as a heuristic. Non-Negotiable Carve-Outs mandatory.\n"
          "  full   Enforced — Restraint Ladder + Token-Efficiency Rules active. (default)\n"
          "  ultra  Extremist — Scope challenges active; every addition must justify itself.\n"
          "  off    Disabled — Temper block removed from all adapters.\n"
          "\n"
          "With no argument, prints the current level and which adapters carry the block.",
      .args = ArgRule::atMost(1),
      .action =
          [](Invocation& in) {
            // The arguments go through unparsed: a bare call arrives as an empty list, and
            // atMost(1) keeps a second word from getting this far.
            return temper::runTemperCommand(in.args, in.flags.getBool("global"), {}, in.out);
          },
      .validArgs = {"status", "basic", "full", "ultra", "off"},
  });
  command->flags().addBool("global", "Apply to all projects (global state) instead of the current directory");
  return command;
}

}  // namespace veze::cli
