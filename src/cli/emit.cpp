/*
 * Turns the command line of a tool hook into one of two calls. With --telemetry the session, tool,
 * transcript and payload flags go to runEmitTelemetry; otherwise the event flags and the hook's
 * standard input go to runEmit. Deferral is switched on before either path starts, and the status
 * of the chosen call becomes the command's result.
 */
#include "cli/emit.h"

#include "delivery/after_answer.h"
#include "delivery/durable.h"
#include "hooks/emit.h"
#include "hooks/hook_input.h"
#include "telemetry/emit_telemetry.h"
#include "telemetry/seam.h"

namespace veze::cli {
namespace {

Status runHook(Invocation& in) {
  const FlagSet& flags = in.flags;
  if (flags.getBool("telemetry")) {
    // Telemetry lines run as hooks too: the AI tool waits for them.
    delivery::boundHookEngineTraffic();
    // Returns before the seam is installed and before readHookStdin is called; those two steps
    // belong to the event path below.
    return telemetry::runEmitTelemetry({
        .session = flags.getString("session"),
        .tool = flags.getString("tool"),
        .transcript = flags.getString("transcript"),
        .payload = flags.getString("payload"),
    });
  }
  telemetry::installTelemetrySeam();
  // Names and getter types here must match the declarations in emitCommand, because a mismatch
  // aborts the process. An omitted count arrives as 0, the same as an explicit 0.
  hooks::EmitRequest request{
      .event = flags.getString("event"),
      .tool = flags.getString("tool"),
      .session = flags.getString("session"),
      .goal = flags.getString("goal"),
      .tokensUsed = flags.getInt64("tokens-used"),
      .costUsd = flags.getFloat64("cost-usd"),
      .model = flags.getString("model"),
      .success = flags.getString("success"),
      .tokensSaved = flags.getInt64("tokens-saved"),
  };
  return hooks::runEmit(request, hooks::readHookStdin(), in.out, in.err);
}

// The AI tool waits for this process: what need not hold it up waits for
// the answer (see the process's exit).
Status runEmitCommand(Invocation& in) {
  // Must precede runHook so that work started on either path can already be deferred.
  delivery::deferUntilAnswered();
  return runHook(in);
}

}  // namespace

std::unique_ptr<Command> emitCommand() {
  auto command = std::make_unique<Command>(CommandSpec{
      .use = "emit",
      .shortHelp = "Forward a tool hook event to the engine (internal).",
      .action = runEmitCommand,
  });
  FlagSet& flags = command->flags();
  flags.addString("event", "", "lifecycle event (e.g. SessionStart, UserPromptSubmit)");
  // The one string flag with a non-empty default: a hook line without --tool still passes a name.
  flags.addString("tool", "unknown", "engine ToolName");
  flags.addString("session", "", "session UUID (defaults to stdin/env)");
  flags.addString("goal", "", "optional goal text (will be PII-scrubbed)");
  flags.addBool("telemetry", "distill token usage from the session transcript and emit per-turn telemetry");
  flags.addString("transcript", "", "transcript path override (defaults to stdin transcript_path)");
  flags.addString("payload", "", "explicit telemetry JSON payload (for event-based adapters)");
  flags.addString("model", "", "model name (e.g. gpt-4o, claude-3-5-sonnet)");
  flags.addString("success", "",
                  "explicit tool outcome for PostToolUse: \"true\" or \"false\" (overrides stdin "
                  "tool_response.is_error)");
  flags.addInt("tokens-used", 0, "tokens consumed this turn");
  flags.addInt("tokens-saved", 0, "tokens saved by VEZE optimizations");
  flags.addFloat64("cost-usd", 0, "estimated cost in USD");
  return command;
}

}  // namespace veze::cli
