#include "cli/connect.h"

#include "cli/pending.h"

namespace veze::cli {

std::unique_ptr<Command> connectCommand() {
  return std::make_unique<Command>(CommandSpec{
      .use = "connect <tool|all>",
      .shortHelp = "Manually install the adapter for a specific tool, or 'all' to connect every adapter.",
      .args = ArgRule::exactly(1),
      .action = notAvailableYet,
  });
}

}  // namespace veze::cli
