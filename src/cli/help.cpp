/*
 * Builds the help and usage texts from a command's spec, flags and children, and supplies the help
 * command that prints them. A help request resolves its arguments from the root down, then writes
 * the helpText of the command found, which puts the summary ahead of usageText. An unknown topic
 * gets the root's usage on the error stream instead. The same lookup drives completion, which
 * offers the listed children of the command named so far.
 */
#include "cli/help.h"

#include <fmt/format.h>

#include "cli/go_strconv.h"

namespace veze::cli {
namespace {

// The result points into the caller's text and must not outlive it. Text that is nothing but
// whitespace gives an empty view.
std::string_view trimTrailingSpace(std::string_view text) {
  const auto end = text.find_last_not_of(" \t\n\v\f\r");
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// `help <path>`: its argument completions are the sub-commands of the
// command named so far.
Completions completeHelpTopic(Command& help, std::span<const std::string> args, std::string_view toComplete) {
  // Set before the lookup, so the early return for an unknown path carries the same directive.
  Completions completions{.directive = kCompleteNoFiles};
  const Command::Found found = help.root().find(args);
  if (found.error) return completions;
  for (const Command* child : found.command->sortedChildren()) {
    if (child->isListed() && child->name().starts_with(toComplete)) {
      // The tab separates the word to complete from its description.
      completions.choices.push_back(fmt::format("{}\t{}", child->name(), child->spec().shortHelp));
    }
  }
  return completions;
}

Status showHelpTopic(Invocation& invocation) {
  Command& root = invocation.command.root();
  const Command::Found found = root.find(invocation.args);
  // An unknown topic still returns success. For the arguments foo and bar the message reads:
  // Unknown help topic [`foo` `bar`].
  if (found.error) {
    std::string topics;
    for (const std::string& arg : invocation.args)
      topics += (topics.empty() ? "" : " ") + quoteGoBackquoted(arg);
    invocation.err << "Unknown help topic [" << topics << "]\n" << usageText(root);
    return {};
  }
  // usageText prints the flags as they stand when it runs, so the default ones have to be
  // registered before the text is built.
  found.command->initDefaultFlags();
  invocation.out << helpText(*found.command);
  return {};
}

}  // namespace

// Each optional section brings its own leading newlines and ends without one, which is why the
// flag block is trimmed and the single final newline is added at the return.
std::string usageText(const Command& command) {
  const CommandSpec& spec = command.spec();
  const bool hasChildren = command.hasAvailableChildren();
  std::string out = "Usage:";
  if (command.runnable()) out += "\n  " + command.useLine();
  if (hasChildren) out += "\n  " + command.path() + " [command]";
  if (!spec.aliases.empty()) {
    out += "\n\nAliases:\n  " + std::string(command.name());
    for (const std::string& alias : spec.aliases) out += ", " + alias;
  }
  if (hasChildren) {
    out += "\n\nAvailable Commands:";
    for (const Command* child : command.sortedChildren()) {
      if (!child->isListed()) continue;
      // The name is padded to namePadding() columns: with a padding of 10, "on" gets eight spaces
      // and then the separating one.
      out += fmt::format("\n  {:<{}} {}", child->name(), command.namePadding(), child->spec().shortHelp);
    }
  }
  if (!command.flags().empty())
    out += fmt::format("\n\nFlags:\n{}", trimTrailingSpace(command.flags().usages()));
  if (hasChildren) {
    out +=
        fmt::format("\n\nUse \"{} [command] --help\" for more information about a command.", command.path());
  }
  return out + "\n";
}

std::string helpText(const Command& command) {
  const CommandSpec& spec = command.spec();
  const std::string_view summary = spec.longHelp.empty() ? spec.shortHelp : spec.longHelp;
  std::string out;
  if (!summary.empty()) out = fmt::format("{}\n\n", trimTrailingSpace(summary));
  // This tests all children, hidden ones included; a command with neither an action nor children
  // shows its summary alone.
  if (command.runnable() || !command.children().empty()) out += usageText(command);
  return out;
}

std::unique_ptr<Command> helpCommand(std::string_view rootName) {
  return std::make_unique<Command>(CommandSpec{
      .use = "help [command]",
      .shortHelp = "Help about any command",
      .longHelp = fmt::format("Help provides help for any command in the application.\nSimply type {} help "
                              "[path to command] for full "
                              "details.",
                              rootName),
      .action = showHelpTopic,
      .completeArgs = completeHelpTopic,
      .isHelpCommand = true,
  });
}

}  // namespace veze::cli
