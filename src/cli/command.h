// The command tree: nodes with a use line, help texts, typed flags, an
// argument rule and an action, and the dispatcher that finds the command
// for a command line, parses its flags, checks its arguments and runs it.
// Dispatch, messages and help layout follow spf13/cobra, whose output
// users and scripts of this tool depend on byte for byte.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/flags.h"

namespace veze::cli {

class Command;

// What an action receives: its command, the parsed flags, the positional
// arguments and the two output streams.
struct Invocation {
  Command& command;
  std::string_view calledAs;  // the name or alias that selected the command
  const FlagSet& flags;
  std::vector<std::string> args;
  std::ostream& out;
  std::ostream& err;
  // Set by a command that chooses the process status itself (the daemon).
  std::optional<int> exitCode;
};

// Fails with the message that reaches the user; the dispatcher prints it
// with the command's usage and the process ends with status 1.
using Action = std::function<Status(Invocation&)>;

// Shell completion bits, as the completion scripts read them after ':'.
enum CompletionDirective : int {
  kCompleteDefault = 0,
  kCompleteError = 1,
  kCompleteNoSpace = 2,
  kCompleteNoFiles = 4,
  kCompleteFilterFileExt = 8,
  kCompleteFilterDirs = 16,
  kCompleteKeepOrder = 32,
};

struct Completions {
  std::vector<std::string> choices{};  // "value" or "value\tdescription"
  int directive = kCompleteDefault;
};

// Completes a positional argument from the arguments already typed.
using ArgCompleter =
    std::function<Completions(Command&, std::span<const std::string> args, std::string_view toComplete)>;

// How many positional arguments a command takes.
class ArgRule {
 public:
  // No rule given: any arguments; on the root, a first argument that
  // names no sub-command is an unknown command.
  static ArgRule unspecified() { return ArgRule(Kind::kUnspecified, 0); }
  static ArgRule none() { return ArgRule(Kind::kNone, 0); }
  static ArgRule exactly(int n) { return ArgRule(Kind::kExactly, n); }
  static ArgRule atMost(int n) { return ArgRule(Kind::kAtMost, n); }
  static ArgRule atLeast(int n) { return ArgRule(Kind::kAtLeast, n); }

  bool isUnspecified() const { return kind_ == Kind::kUnspecified; }
  Status check(const Command& command, std::span<const std::string> args) const;

 private:
  enum class Kind { kUnspecified, kNone, kExactly, kAtMost, kAtLeast };
  ArgRule(Kind kind, int n) : kind_(kind), n_(n) {}
  Kind kind_;
  int n_;
};

struct CommandSpec {
  std::string use{};  // name, then the argument synopsis: "connect <tool|all>"
  std::string shortHelp{};
  std::string longHelp{};
  bool hidden = false;  // left out of listings, suggestions and completions
  ArgRule args = ArgRule::unspecified();
  Action action{};        // none: the command only groups sub-commands and prints its help
  std::string version{};  // root only: adds --version/-v
  std::vector<std::string> aliases{};
  std::vector<std::string> validArgs{};  // completion choices for the first argument
  ArgCompleter completeArgs{};
  bool flagsInUseLine = true;    // append " [flags]" to the usage line
  bool parseFlags = true;        // false: every argument reaches the action verbatim
  bool isHelpCommand = false;    // the `help` command: listed, never suggested
  bool onlyWhenInvoked = false;  // exists only for a command line that names it
};

class Command {
 public:
  explicit Command(CommandSpec spec) : spec_(std::move(spec)) {}
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Adds a sub-command after those already added; returns it.
  Command& add(std::unique_ptr<Command> child);

  const CommandSpec& spec() const { return spec_; }
  FlagSet& flags() { return flags_; }
  const FlagSet& flags() const { return flags_; }
  std::string_view name() const;
  // "veze temper": the names from the root down.
  std::string path() const;
  // Path of the parent, then the use line, then " [flags]" where due.
  std::string useLine() const;
  const Command& root() const;
  Command& root();
  const std::vector<std::unique_ptr<Command>>& children() const { return children_; }
  // Children by name, the order of the help listing.
  std::vector<const Command*> sortedChildren() const;
  // Width of the name column in this command's listing of sub-commands.
  std::size_t namePadding() const;

  bool runnable() const { return static_cast<bool>(spec_.action); }
  // Listed and suggested: not hidden, and runnable or holding such children.
  bool isAvailable() const;
  bool hasAvailableChildren() const;
  // Shown in listings and offered by completion: available, or `help`.
  bool isListed() const { return isAvailable() || spec_.isHelpCommand; }

  // Adds -h/--help, and -v/--version on a command with a version, the
  // first time the command runs or its help is shown.
  void initDefaultFlags();

  // The command named by the leading words of `args`, the remaining
  // arguments, and the unknown-command error of the root, if any.
  struct Found {
    Command* command;
    std::string calledAs;
    std::vector<std::string> args;
    std::optional<Error> error;
  };
  Found find(std::span<const std::string> args);

  // Runs one command line from this root: dispatch, flags, help and
  // version flags, argument rule, action. Errors are printed to `err`
  // ("Error: ..." and the usage) and returned; the value is the exit
  // status of a successful run.
  Result<int> execute(std::span<const std::string> args, std::ostream& out, std::ostream& err);

 private:
  struct Ran {
    bool showHelp = false;
    int exitCode = 0;
  };
  Result<Ran> run(std::span<const std::string> args, std::string_view calledAs, std::ostream& out,
                  std::ostream& err);
  Command* findChild(std::string_view name) const;
  // "\n\nDid you mean this?\n\t<name>\n..." for a mistyped sub-command.
  std::string suggestionsFor(std::string_view typed) const;
  void dropOnlyWhenInvoked();
  std::vector<std::string> leadingWords(std::span<const std::string> args) const;
  std::vector<std::string> withoutFirst(std::span<const std::string> args, std::string_view word) const;
  bool takesValue(std::string_view arg) const;

  CommandSpec spec_;
  FlagSet flags_;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;  // registration order
  std::size_t longestChildName_ = 0;
};

}  // namespace veze::cli
