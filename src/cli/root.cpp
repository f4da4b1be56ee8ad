/*
 * Assembles the command tree: a root without an action of its own, and the sub-commands made by
 * the other command sources. Each factory returns an owned command that is handed to the root, so
 * the caller holds the tree through one pointer.
 */
#include "cli/root.h"

#include <fmt/format.h>

#include "cli/budget.h"
#include "cli/completion.h"
#include "cli/connect.h"
#include "cli/copilot.h"
#include "cli/emit.h"
#include "cli/help.h"
#include "cli/post_update_repair.h"
#include "cli/proxy.h"
#include "cli/service.h"
#include "cli/sessions.h"
#include "cli/status.h"
#include "cli/temper.h"
#include "cli/update.h"
#include "cli/version.h"
#include "config/deployment.h"

namespace veze::cli {

std::unique_ptr<Command> buildRootCommand() {
  auto root = std::make_unique<Command>(CommandSpec{
      .use = "veze",
      .shortHelp = "VEZE device agent",
      .longHelp = fmt::format("VEZE — observe, control, and optimize every AI coding session. See {}.",
                              config::kWebsiteUrl),
      .version = std::string(config::kVersion),
  });
  // Registration order is visible: "Did you mean this?" lists in this order.
  root->add(connectCommand());
  root->add(setGoalCommand());
  root->add(pauseCommand());
  root->add(refocusCommand());
  root->add(statusCommand());
  root->add(doneCommand());
  root->add(emitCommand());
  root->add(heartbeatCommand());
  root->add(onCommand());
  root->add(offCommand());
  root->add(sessionCommand());
  root->add(nudgeCommand());
  root->add(gateCommand());
  root->add(budgetCommand());
  root->add(updateCommand());
  root->add(uninstallCommand());
  // Marked hidden in its own spec, yet it has to be registered like the others to be part of the
  // tree.
  root->add(postUpdateRepairCommand());
  root->add(versionCommand());
  root->add(finalizeCopilotCommand());
  root->add(proxyCommand());
  root->add(temperCommand());
  // The name is read back from the root, so the help text follows a change of the root's use
  // string.
  root->add(helpCommand(root->name()));
  root->add(completionCommand(root->name()));
  root->add(completionRequestCommand());
  return root;
}

}  // namespace veze::cli
