/*
 * Builds the hidden command that finalizes a Copilot session's usage: the session flag and a fixed
 * time limit go straight to finalizeCopilotSessionNow, and the command then reports success.
 */
#include "cli/copilot.h"

#include <chrono>

#include "telemetry/copilot_backfill.h"

namespace veze::cli {
namespace {

constexpr std::chrono::seconds kFinalizeLimit{60};

// Runs detached with nobody to report to: it always succeeds.
Status runFinalizeCopilot(Invocation& in) {
  // Without --session the id is an empty string, the flag's declared default.
  telemetry::finalizeCopilotSessionNow(in.flags.getString("session"), kFinalizeLimit);
  return {};
}

}  // namespace

std::unique_ptr<Command> finalizeCopilotCommand() {
  auto command = std::make_unique<Command>(CommandSpec{
      .use = "_finalize-copilot",
      .shortHelp =
          "Internal: wait for Copilot shutdown usage and refinalize (spawned by the SessionEnd hook).",
      .hidden = true,
      .action = runFinalizeCopilot,
  });
  command->flags().addString("session", "", "Copilot session id to finalize");
  return command;
}

}  // namespace veze::cli
