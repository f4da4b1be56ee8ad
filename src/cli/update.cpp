#include "cli/update.h"

#include "cli/pending.h"

namespace veze::cli {

std::unique_ptr<Command> updateCommand() {
  auto command = std::make_unique<Command>(CommandSpec{
      .use = "update",
      .shortHelp = "Update the dado-ruzaz binary to the latest signed release.",
      .longHelp = "Downloads the latest signed release from the VEZE update endpoint, verifies its Ed25519 "
                  "signature, "
                  "and replaces the current binary in one step.",
      .action = notAvailableYet,
  });
  command->flags().addString("version", "latest",
                             "Reserved for future use (currently only 'latest' is supported)");
  return command;
}

std::unique_ptr<Command> uninstallCommand() {
  auto command = std::make_unique<Command>(CommandSpec{
      .use = "uninstall",
      .shortHelp = "Remove the VEZE agent (service + data + keystore entry).",
      .longHelp =
          "Stops the heartbeat service, removes the supervisor unit, wipes the VEZE data directory and "
          "deletes "
          "the stored credential bundle from the keystore. The dado-ruzaz binary itself is not removed: its "
          "absolute path is printed at the end so you can delete it, or run the published uninstall script "
          "instead.",
      .action = notAvailableYet,
  });
  command->flags().addBool(
      "keep-binary",
      "Skip the trailing 'rm dado-ruzaz' hint (no-op flag for scripts that already handle binary "
      "removal).");
  return command;
}

}  // namespace veze::cli
