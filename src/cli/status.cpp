#include "cli/status.h"

#include "status/report.h"

namespace veze::cli {
namespace {

// A status bar runs this after every message: whatever goes wrong, it
// shows nothing rather than an error.
Status printInline(Invocation& in) {
  if (auto sources = status::Gather()) in.out << status::FormatInline(*sources);
  return {};
}

Status printReport(Invocation& in) {
  auto sources = status::Gather();
  if (!sources) return fail(sources.error());
  in.out << status::FormatReport(*sources);
  return {};
}

}  // namespace

std::unique_ptr<Command> statusCommand() {
  auto command = std::make_unique<Command>(CommandSpec{
      .use = "status",
      .shortHelp = "Show current state.",
      .action = [](Invocation& in) { return in.flags.getBool("inline") ? printInline(in) : printReport(in); },
  });
  command->flags().addBool("inline", "one-line statusline format for Claude Code");
  return command;
}

}  // namespace veze::cli
