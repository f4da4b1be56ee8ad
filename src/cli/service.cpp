#include "cli/service.h"

#include "cli/pending.h"

namespace veze::cli {

// The daemon's action sets Invocation::exitCode to the daemon's own status.
std::unique_ptr<Command> heartbeatCommand() {
  return std::make_unique<Command>(CommandSpec{
      .use = "heartbeat",
      .shortHelp =
          "Run the long-lived background daemon (started by the service at logon; not for interactive use).",
      .action = notAvailableYet,
  });
}

std::unique_ptr<Command> onCommand() {
  return std::make_unique<Command>(CommandSpec{
      .use = "on",
      .shortHelp = "Start the VEZE agent background service (auto-starts on login).",
      .longHelp = "Installs the OS-native supervisor unit (launchd on macOS, systemd --user on Linux, "
                  "Task Scheduler on Windows) and starts the heartbeat daemon. "
                  "Re-run safely after 'dado-ruzaz update'.",
      .action = notAvailableYet,
  });
}

std::unique_ptr<Command> offCommand() {
  return std::make_unique<Command>(CommandSpec{
      .use = "off",
      .shortHelp = "Stop the VEZE agent background service.",
      .longHelp = "Stops the heartbeat daemon. The unit file is left in place so 'dado-ruzaz on' can "
                  "restart instantly. To remove the service entirely use 'dado-ruzaz uninstall'.",
      .action = notAvailableYet,
  });
}

}  // namespace veze::cli
