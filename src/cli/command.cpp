/*
 * Finds the command that a list of words names, parses its flags, checks its arguments and runs
 * it. Commands form a tree in which the parent owns its children and each child points back, which
 * is how paths and the root are found. The entry point is execute: it searches the tree, drops the
 * children meant to exist only when invoked, then runs the match. Errors go to the error stream
 * and are also returned, while requested help goes to the normal output.
 */
#include "cli/command.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/strings.h"
#include "cli/help.h"

namespace veze::cli {
namespace {

constexpr std::size_t kMinNamePadding = 11;
constexpr std::size_t kSuggestionDistance = 2;

// Byte-wise edit distance of the lower-cased words.
std::size_t editDistance(std::string_view a, std::string_view b) {
  const std::string s = toLowerAscii(a);
  const std::string t = toLowerAscii(b);
  // Two rows are enough, since each cell needs only its left, upper and upper-left neighbours. The
  // first row is the cost of deleting the leading letters of s.
  std::vector<std::size_t> previous(s.size() + 1);
  std::vector<std::size_t> current(s.size() + 1);
  for (std::size_t i = 0; i <= s.size(); ++i) previous[i] = i;
  for (std::size_t j = 1; j <= t.size(); ++j) {
    current[0] = j;
    for (std::size_t i = 1; i <= s.size(); ++i) {
      current[i] = s[i - 1] == t[j - 1] ? previous[i - 1]
                                        : 1 + std::min({previous[i], current[i - 1], previous[i - 1]});
    }
    std::swap(previous, current);
  }
  // The last swap left the finished row in `previous`. "budgte" against "budget" gives 2, as
  // swapped letters count as two replacements.
  return previous[s.size()];
}

std::string unknownCommand(std::string_view word, const Command& command) {
  return fmt::format("unknown command {} for {}", quoteGo(word), quoteGo(command.path()));
}

}  // namespace

Status ArgRule::check(const Command& command, std::span<const std::string> args) const {
  const auto count = static_cast<int>(args.size());
  switch (kind_) {
    // Without a rule, any number of arguments passes here; an unknown word at the root is caught
    // earlier, in find.
    case Kind::kUnspecified:
      break;
    case Kind::kNone:
      if (count > 0) return fail(unknownCommand(args.front(), command));
      break;
    case Kind::kExactly:
      if (count != n_) return fail(fmt::format("accepts {} arg(s), received {}", n_, count));
      break;
    case Kind::kAtMost:
      if (count > n_) return fail(fmt::format("accepts at most {} arg(s), received {}", n_, count));
      break;
    case Kind::kAtLeast:
      if (count < n_) return fail(fmt::format("requires at least {} arg(s), only received {}", n_, count));
      break;
  }
  return {};
}

Command& Command::add(std::unique_ptr<Command> child) {
  // The back pointer is a plain address, so a parent must not move while it has children.
  child->parent_ = this;
  longestChildName_ = std::max(longestChildName_, child->name().size());
  children_.push_back(std::move(child));
  // Refers to the child itself, not to its slot in the vector, so it stays valid as more are
  // added, until the child is removed.
  return *children_.back();
}

std::string_view Command::name() const {
  const std::string_view use = spec_.use;
  // The name is the first word of the usage: "nudge [on|off|status]" gives "nudge". Without a
  // blank, the whole text is the name.
  return use.substr(0, use.find(' '));
}

std::string Command::path() const {
  return parent_ != nullptr ? parent_->path() + " " + std::string(name()) : std::string(name());
}

std::string Command::useLine() const {
  std::string line = parent_ != nullptr ? parent_->path() + " " + spec_.use : spec_.use;
  // A usage text that already mentions the flags is left alone, so the marker does not appear
  // twice.
  if (spec_.flagsInUseLine && !flags_.empty() && line.find("[flags]") == std::string::npos)
    line += " [flags]";
  return line;
}

const Command& Command::root() const { return parent_ != nullptr ? parent_->root() : *this; }
Command& Command::root() { return parent_ != nullptr ? parent_->root() : *this; }

std::vector<const Command*> Command::sortedChildren() const {
  std::vector<const Command*> out;
  for (const auto& child : children_) out.push_back(child.get());
  // Sorts a list of pointers, so the children themselves keep the order they were added in.
  std::ranges::sort(out, {}, &Command::name);
  return out;
}

std::size_t Command::namePadding() const { return std::max(kMinNamePadding, longestChildName_); }

bool Command::isAvailable() const {
  if (spec_.hidden || spec_.isHelpCommand) return false;
  // A command without an action of its own is worth listing only if something below it is.
  return runnable() || hasAvailableChildren();
}

bool Command::hasAvailableChildren() const {
  return std::ranges::any_of(children_, [](const auto& child) { return child->isAvailable(); });
}

void Command::initDefaultFlags() {
  // The lookups make a second call harmless and let a command keep its own flag of the same name.
  if (flags_.lookup("help") == nullptr) flags_.addBool("help", fmt::format("help for {}", name()), 'h');
  if (!spec_.version.empty() && flags_.lookup("version") == nullptr) {
    // "version" goes without a short form when the command already uses -v.
    flags_.addBool("version", fmt::format("version for {}", name()),
                   flags_.lookupShorthand('v') ? '\0' : 'v');
  }
}

// A flag word that takes the next word as its value, judged by the flags
// declared so far; the built-in help and version flags only exist once the
// command has run, so the word after -h still counts as a value here.
bool Command::takesValue(std::string_view arg) const {
  if (arg.find('=') != std::string_view::npos) return false;
  if (arg.starts_with("--")) {
    const Flag* flag = flags_.lookup(arg.substr(2));
    // An unknown flag is assumed to take a value, so the word after it is not mistaken for a
    // command. Both callers stop at "--" before asking.
    return flag == nullptr || flag->type != FlagType::kBool;
  }
  if (arg.size() == 2 && arg[0] == '-') {
    const Flag* flag = flags_.lookupShorthand(arg[1]);
    return flag == nullptr || flag->type != FlagType::kBool;
  }
  return false;
}

std::vector<std::string> Command::leadingWords(std::span<const std::string> args) const {
  std::vector<std::string> words;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;
    if (takesValue(arg)) {
      // With at most one word left, that word is the flag's value and nothing remains to collect.
      if (args.size() - i - 1 <= 1) break;
      ++i;
    } else if (!arg.empty() && arg[0] != '-') {
      words.push_back(arg);
    }
  }
  return words;
}

std::vector<std::string> Command::withoutFirst(std::span<const std::string> args,
                                               std::string_view word) const {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") break;
    // Skips values just as leadingWords does, so that a value equal to the command's name
    // survives: in "--x budget budget", where x takes a value, the second "budget" is removed.
    if (takesValue(args[i])) {
      ++i;
    } else if (!args[i].starts_with('-') && args[i] == word) {
      std::vector<std::string> rest(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(i));
      rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      return rest;
    }
  }
  return {args.begin(), args.end()};
}

Command* Command::findChild(std::string_view word) const {
  for (const auto& child : children_) {
    if (child->name() == word ||
        std::ranges::find(child->spec_.aliases, word) != child->spec_.aliases.end()) {
      return child.get();
    }
  }
  return nullptr;
}

void Command::dropOnlyWhenInvoked() {
  std::erase_if(children_, [](const auto& child) { return child->spec_.onlyWhenInvoked; });
  // The longest name may have belonged to a removed child, so the width is measured again.
  longestChildName_ = 0;
  for (const auto& child : children_) longestChildName_ = std::max(longestChildName_, child->name().size());
}

Command::Found Command::find(std::span<const std::string> args) {
  Command* command = this;
  std::string calledAs(name());
  std::vector<std::string> rest(args.begin(), args.end());
  // Goes down one level for each word that names a child. With a budget child, "budget --local"
  // moves to that child with "--local" left over, finds no further word and stops.
  for (;;) {
    const std::vector<std::string> words = command->leadingWords(rest);
    Command* child = words.empty() ? nullptr : command->findChild(words.front());
    if (child == nullptr) break;
    // Done before moving on, because the parent's flags decide which words are values.
    rest = command->withoutFirst(rest, words.front());
    command = child;
    calledAs = words.front();
  }
  Found found{command, std::move(calledAs), std::move(rest), std::nullopt};
  // Only a root that has children and no argument rule reports the leftover word here; elsewhere
  // it is left to the argument check in run.
  if (command->spec_.args.isUnspecified() && !command->children_.empty() && command->parent_ == nullptr) {
    if (const auto words = command->leadingWords(found.args); !words.empty()) {
      found.error = Error(unknownCommand(words.front(), *command) + command->suggestionsFor(words.front()));
    }
  }
  return found;
}

std::string Command::suggestionsFor(std::string_view typed) const {
  std::string out;
  for (const auto& child : children_) {
    if (!child->isAvailable()) continue;
    // Either test is enough: "bud" is three edits away from "budget" but is a prefix of it.
    const bool close = editDistance(typed, child->name()) <= kSuggestionDistance;
    if (close || startsWith(toLowerAscii(child->name()), toLowerAscii(typed))) {
      out += fmt::format("\t{}\n", child->name());
    }
  }
  return out.empty() ? out : "\n\nDid you mean this?\n" + out;
}

Result<Command::Ran> Command::run(std::span<const std::string> args, std::string_view calledAs,
                                  std::ostream& out, std::ostream& err) {
  // The built-in flags must exist before parsing, or -h would be unknown.
  initDefaultFlags();
  std::vector<std::string> positional(args.begin(), args.end());
  if (spec_.parseFlags) {
    auto parsed = flags_.parse(args);
    if (!parsed) return fail(parsed.error());
    // With flag parsing turned off, the action receives the words unchanged, dashes included.
    positional = std::move(*parsed);
  }
  // Help comes before the argument check, so it is shown even when the number of arguments is
  // wrong.
  if (flags_.getBool("help")) return Ran{.showHelp = true};
  if (!spec_.version.empty() && flags_.getBool("version")) {
    out << name() << " version " << spec_.version << "\n";
    return Ran{};
  }
  if (!runnable()) return Ran{.showHelp = true};
  if (auto status = spec_.args.check(*this, positional); !status) return fail(status.error());
  Invocation invocation{*this, calledAs, flags_, std::move(positional), out, err, std::nullopt};
  if (auto status = spec_.action(invocation); !status) return fail(status.error());
  // The action may set an exit code of its own; leaving it unset means 0.
  return Ran{.exitCode = invocation.exitCode.value_or(0)};
}

Result<int> Command::execute(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  Found found = find(args);
  // The search has to come first, while these commands can still be found. If one of them was
  // called, removal is skipped, because it would destroy the command about to run.
  if (!found.command->spec_.onlyWhenInvoked) dropOnlyWhenInvoked();
  if (found.error) {
    // An unknown command gets a short hint, while a failure inside run is followed by the full
    // usage text.
    err << "Error: " << found.error->message() << "\n"
        << "Run '" << found.command->path() << " --help' for usage.\n";
    return fail(*found.error);
  }
  auto ran = found.command->run(found.args, found.calledAs, out, err);
  if (!ran) {
    err << "Error: " << ran.error().message() << "\n" << usageText(*found.command) << "\n";
    return fail(ran.error());
  }
  if (ran->showHelp) out << helpText(*found.command);
  return ran->exitCode;
}

}  // namespace veze::cli
