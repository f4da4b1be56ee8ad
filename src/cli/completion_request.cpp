// The answer to `__complete`: which command the typed words name, whether
// a flag name, a flag value, a sub-command or an argument is being typed,
// and the candidates for it.
#include "cli/completion.h"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>

#include "base/strings.h"
#include "cli/go_strconv.h"
#include "platform/env.h"

namespace veze::cli {
namespace {

// A lone "-" or "--" is no flag word: "--" is too short for the first test and fails the second on
// its second dash.
bool isFlagWord(std::string_view arg) {
  return (arg.size() >= 3 && arg.starts_with("--")) || (arg.size() >= 2 && arg[0] == '-' && arg[1] != '-');
}

// "[a b]": a Go slice of strings as fmt's %v prints it.
std::string goList(std::span<const std::string> words) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : " ") + word;
  return "[" + out + "]";
}

// With `flag` null the word is not a known flag's value, and the caller goes on to flag names,
// sub-commands and arguments.
struct FlagValueRequest {
  const Flag* flag = nullptr;  // the flag whose value is being completed
  std::vector<std::string> args{};
  std::string toComplete{};
  std::optional<std::string> unknownFlag{};  // a flag this command does not know
};

// Whether the word being completed is the value of a flag: "--tool=cl",
// or "--tool" "cl". The flag's own word then leaves the arguments.
FlagValueRequest flagValueRequest(Command& command, std::vector<std::string> args, std::string toComplete) {
  FlagValueRequest request{.args = args, .toComplete = toComplete};
  if (!command.spec().parseFlags) return request;
  std::string flagName;
  bool withEquals = false;
  if (toComplete.starts_with('-')) {
    const std::size_t equals = toComplete.find('=');
    if (equals == std::string::npos) return request;
    // "--tool=cl" has its '=' at 6, so substr(2, 4) gives "tool" and the value is "cl". In
    // "-xt=cl" the letter just before '=' counts, the last of the group: "t".
    flagName =
        toComplete.starts_with("--") ? toComplete.substr(2, equals - 2) : toComplete.substr(equals - 1, 1);
    request.toComplete = toComplete.substr(equals + 1);
    withEquals = true;
  } else if (!args.empty() && isFlagWord(args.back()) && args.back().find('=') == std::string::npos) {
    // The reference stays valid over the pop_back below, which shortens the copy in `request` and
    // not `args`.
    const std::string& previous = args.back();
    flagName = previous.starts_with("--") ? previous.substr(2) : previous.substr(previous.size() - 1);
    request.args.pop_back();
  }
  if (flagName.empty()) return request;
  // A one-letter name is looked up as a shorthand, even if it was typed with two dashes.
  const Flag* flag =
      flagName.size() == 1 ? command.flags().lookupShorthand(flagName[0]) : command.flags().lookup(flagName);
  // The words go back unsplit and the name is only noted: whether it is an error depends on an
  // earlier "--", which the caller works out.
  if (flag == nullptr) {
    return {.args = std::move(args), .toComplete = std::move(toComplete), .unknownFlag = flagName};
  }
  // A boolean flag takes no separate value: in "--verbose" "cl" the second word is an argument, so
  // the flag's word returns to the arguments. "--verbose=" still counts as a value.
  if (!withEquals && flag->type == FlagType::kBool) {
    request.args = std::move(args);
    return request;
  }
  request.flag = flag;
  return request;
}

// A problem travels with empty completions, so the reply still ends in a well-formed ":0" line.
struct Answer {
  Completions completions{};
  std::optional<std::string> problem{};  // reported on standard error
};

// Finds the command, splits off a flag value, parses the rest, then tries flag names,
// sub-commands, fixed choices and the command's completer in that order. `words` must not be
// empty, since its last element is the word being completed; the request command's argument rule
// demands at least one.
Answer answer(Command& root, std::span<const std::string> words) {
  const std::string toComplete = words.back();
  const std::vector<std::string> typed(words.begin(), words.end() - 1);
  const Command::Found found = root.find(typed);
  if (found.error) return {{}, "unable to find a command for arguments: " + goList(typed)};
  Command& command = *found.command;
  // The target command is not run here, so its help and version flags must be added now to be
  // parsed and offered.
  if (command.spec().parseFlags) command.initDefaultFlags();

  FlagValueRequest request = flagValueRequest(command, found.args, toComplete);
  // A "--" already typed ends the flags: the word is then an argument.
  std::vector<std::string> withDash = request.args;
  withDash.push_back("--");
  const auto dashed = command.flags().parse(withDash);
  const auto parsed = command.flags().parse(request.args);
  if (!parsed) {
    return {{},
            fmt::format("Error while parsing flags from args {}: {}", goList(request.args),
                        parsed.error().message())};
  }
  // The added "--" vanishes as the terminator if none was typed: "x" yields one argument in both
  // parses. After "-- x" it is itself an argument, so the counts are two and one and flags are no
  // longer completed.
  const bool flagCompletion = !dashed || dashed->size() <= parsed->size();
  if (request.unknownFlag && flagCompletion) {
    return {{},
            fmt::format("Subcommand '{}' does not support flag '{}'", command.name(), *request.unknownFlag)};
  }
  // Once help or version is asked for, nothing else on the line matters.
  if (command.flags().changed("help") || command.flags().changed("version")) {
    return {{.directive = kCompleteNoFiles}, std::nullopt};
  }
  // A command that takes its words verbatim also gets them verbatim in its completer.
  const std::vector<std::string> args = command.spec().parseFlags ? *parsed : request.args;
  const std::string& word = request.toComplete;

  Completions completions;
  if (request.flag == nullptr && word.starts_with('-') && word.find('=') == std::string::npos &&
      flagCompletion) {
    for (const Flag* flag : command.flags().sorted()) {
      if (flag->changed) continue;
      // "-" matches both "--tool" and "-t", while "--t" matches only the long form.
      if (startsWith("--" + flag->name, word))
        completions.choices.push_back(fmt::format("--{}\t{}", flag->name, flag->usage));
      if (flag->shorthand != '\0' && startsWith(fmt::format("-{}", flag->shorthand), word)) {
        completions.choices.push_back(fmt::format("-{}\t{}", flag->shorthand, flag->usage));
      }
    }
    completions.directive = kCompleteNoFiles;
    return {completions, std::nullopt};
  }
  if (request.flag == nullptr) {
    // Sub-commands fit only directly after their parent, so an argument or a flag already given
    // rules them out.
    const bool flagGiven = std::ranges::any_of(command.flags().sorted(), &Flag::changed);
    if (args.empty() && !flagGiven) {
      for (const Command* child : command.sortedChildren()) {
        if (!child->isListed()) continue;
        if (child->name().starts_with(word)) {
          completions.choices.push_back(fmt::format("{}\t{}", child->name(), child->spec().shortHelp));
        }
        // Set even when the name does not match, so a mistyped sub-command does not bring up file
        // names. A completer further down may still replace the directive.
        completions.directive = kCompleteNoFiles;
      }
    }
    if (const auto& valid = command.spec().validArgs; !valid.empty()) {
      if (args.empty()) {
        for (const std::string& choice : valid) {
          if (choice.starts_with(word)) completions.choices.push_back(choice);
        }
        completions.directive = kCompleteNoFiles;
      }
      // Returning here keeps fixed choices and the completer apart. For later arguments the
      // directive is still the default, which leaves file names to the shell.
      return {completions, std::nullopt};
    }
  }
  // A flag's value gets no candidates and the default directive, so the shell offers file names.
  if (request.flag == nullptr || !flagCompletion) {
    if (const auto& complete = command.spec().completeArgs) {
      Completions more = complete(command, args, word);
      completions.choices.insert(completions.choices.end(), more.choices.begin(), more.choices.end());
      // The completer's directive replaces the one set for sub-commands; the bits are not
      // combined.
      completions.directive = more.directive;
    }
  }
  return {completions, std::nullopt};
}

std::string directiveNames(int directive) {
  static constexpr std::array<std::pair<int, std::string_view>, 6> kNames = {{
      {kCompleteError, "ShellCompDirectiveError"},
      {kCompleteNoSpace, "ShellCompDirectiveNoSpace"},
      {kCompleteNoFiles, "ShellCompDirectiveNoFileComp"},
      {kCompleteFilterFileExt, "ShellCompDirectiveFilterFileExt"},
      {kCompleteFilterDirs, "ShellCompDirectiveFilterDirs"},
      {kCompleteKeepOrder, "ShellCompDirectiveKeepOrder"},
  }};
  // The six bits add up to 63, so 64 is the first value with a bit that has no name. A directive
  // of 6 gives "ShellCompDirectiveNoSpace, ShellCompDirectiveNoFileComp".
  if (directive >= 64) return fmt::format("ERROR: unexpected ShellCompDirective value: {}", directive);
  std::string out;
  for (const auto& [bit, name] : kNames) {
    if ((directive & bit) != 0) out += (out.empty() ? "" : ", ") + std::string(name);
  }
  return out.empty() ? "ShellCompDirectiveDefault" : out;
}

// VEZE_COMPLETION_DESCRIPTIONS, else COBRA_COMPLETION_DESCRIPTIONS, may
// switch descriptions off for every shell.
bool descriptionsWanted(const Command& root, std::string_view calledAs) {
  // The alias decides before the environment is read, so no variable can switch descriptions back
  // on.
  if (calledAs == kCompletionRequestNoDescriptions) return false;
  std::string variable;
  for (const char c : root.name()) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // A root named "my-tool" reads MY_TOOL_COMPLETION_DESCRIPTIONS.
    variable += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : keep ? c : '_';
  }
  std::string value = platform::envOr(variable + "_COMPLETION_DESCRIPTIONS");
  if (value.empty()) value = platform::envOr("COBRA_COMPLETION_DESCRIPTIONS");
  // A value that does not parse as a boolean leaves descriptions on.
  return parseGoBool(value).value_or(true);
}

// Problems go to the error stream and the status stays successful, so the output stream carries
// nothing but candidates and the closing directive line that the scripts look for.
Status answerRequest(Invocation& invocation) {
  Command& root = invocation.command.root();
  const Answer result = answer(root, invocation.args);
  if (result.problem) invocation.err << "[Debug] [Error] " << *result.problem << "\n";
  const bool descriptions = descriptionsWanted(root, invocation.calledAs);
  for (std::string choice : result.completions.choices) {
    if (!descriptions) choice = choice.substr(0, choice.find('\t'));
    // One candidate must stay on one line, so a usage text with several lines is cut after its
    // first.
    choice = choice.substr(0, choice.find('\n'));
    invocation.out << trimSpace(choice) << "\n";
  }
  invocation.out << ":" << result.completions.directive << "\n";
  invocation.err << "Completion ended with directive: " << directiveNames(result.completions.directive)
                 << "\n";
  return {};
}

}  // namespace

// Flag parsing is off because the words belong to another command: a typed "--tool" must reach the
// action as it is. The alias shares that action, which tells the two apart by the name it was
// called as.
std::unique_ptr<Command> completionRequestCommand() {
  return std::make_unique<Command>(CommandSpec{
      .use = fmt::format("{} [command-line]", kCompletionRequest),
      .shortHelp = "Request shell completion choices for the specified command-line",
      .longHelp = fmt::format("{} is a special command that is used by the shell completion logic\n"
                              "to request completion choices for the specified command-line.",
                              kCompletionRequest),
      .hidden = true,
      .args = ArgRule::atLeast(1),
      .action = answerRequest,
      .aliases = {std::string(kCompletionRequestNoDescriptions)},
      .flagsInUseLine = false,
      .parseFlags = false,
      .onlyWhenInvoked = true,
  });
}

}  // namespace veze::cli
