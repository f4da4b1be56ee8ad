#include "cli/copilot.h"

#include "cli/pending.h"

namespace veze::cli {

std::unique_ptr<Command> finalizeCopilotCommand() {
  auto command = std::make_unique<Command>(CommandSpec{
      .use = "_finalize-copilot",
      .shortHelp =
          "Internal: wait for Copilot shutdown usage and refinalize (spawned by the SessionEnd hook).",
      .hidden = true,
      .action = notAvailableYet,
  });
  command->flags().addString("session", "", "Copilot session id to finalize");
  return command;
}

}  // namespace veze::cli
