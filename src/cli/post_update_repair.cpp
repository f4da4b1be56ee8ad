/*
 * Defines a hidden command that runs the adapter repair, passes it the error stream and reports
 * success once the repair returns.
 */
#include "cli/post_update_repair.h"

#include "adapters/repair.h"

namespace veze::cli {

std::unique_ptr<Command> postUpdateRepairCommand() {
  return std::make_unique<Command>(CommandSpec{
      .use = "_post-update-repair",
      .hidden = true,
      .action = [](Invocation& invocation) -> Status {
        adapters::repairAdaptersAfterUpdate(invocation.err);
        return {};
      },
  });
}

}  // namespace veze::cli
