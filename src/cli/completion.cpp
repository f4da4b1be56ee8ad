/*
 * Builds the `completion` command and one child for each row of a table of shells. Running a child
 * copies that row's script template, fills in the program name, its identifier form and the
 * request word, and writes the text to the invocation's output stream. Help texts get the name
 * passed in when the tree is built, while scripts read the root's name when the action runs. The
 * printed script later calls the program back with the request word, which ties it to the hidden
 * request command.
 */
#include "cli/completion.h"

#include <array>

#include <fmt/format.h>

#include "cli/completion_scripts.h"

namespace veze::cli {
namespace {

// One constant serves both the registration and the lookup in the action, so the two cannot drift
// apart.
constexpr std::string_view kNoDescriptionsFlag = "no-descriptions";

// The search resumes behind the inserted value, so a value containing the token is not expanded
// again. The token must not be empty: it would match at every position and the loop would not end.
std::string replaceAll(std::string text, std::string_view token, std::string_view value) {
  for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size())) {
    text.replace(at, token.size(), value);
  }
  return text;
}

// The program name as a shell identifier, for function and variable names.
std::string identifier(std::string_view program) {
  std::string out(program);
  for (char& c : out) {
    // Plain ASCII ranges keep the result independent of the locale: "my-tool" becomes "my_tool". A
    // leading digit is kept, which works because the templates put an underscore before the
    // identifier.
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!word) c = '_';
  }
  return out;
}

// For commands without arguments: no candidates, and the directive stops the shell from offering
// file names instead.
Completions noFiles(Command&, std::span<const std::string>, std::string_view) {
  return {.directive = kCompleteNoFiles};
}

// The views point at string literals, which live as long as the program, so an action may keep a
// view of its script.
struct Shell {
  std::string_view name;
  std::string_view longHelp;
  std::string_view script;
  bool flagsInUseLine;
};

const std::array<Shell, 4> kShells = {{
    {"bash",
     "Generate the autocompletion script for the bash shell.\n\n"
     "This script depends on the 'bash-completion' package.\n"
     "If it is not installed already, you can install it via your OS's package manager.\n\n"
     "To load completions in your current shell session:\n\n"
     "\tsource <(@PROG@ completion bash)\n\n"
     "To load completions for every new session, execute once:\n\n"
     "#### Linux:\n\n"
     "\t@PROG@ completion bash > /etc/bash_completion.d/@PROG@\n\n"
     "#### macOS:\n\n"
     "\t@PROG@ completion bash > $(brew --prefix)/etc/bash_completion.d/@PROG@\n\n"
     "You will need to start a new shell for this setup to take effect.\n",
     kBashScript, false},
    {"zsh",
     "Generate the autocompletion script for the zsh shell.\n\n"
     "If shell completion is not already enabled in your environment you will need\n"
     "to enable it.  You can execute the following once:\n\n"
     "\techo \"autoload -U compinit; compinit\" >> ~/.zshrc\n\n"
     "To load completions in your current shell session:\n\n"
     "\tsource <(@PROG@ completion zsh)\n\n"
     "To load completions for every new session, execute once:\n\n"
     "#### Linux:\n\n"
     "\t@PROG@ completion zsh > \"${fpath[1]}/_@PROG@\"\n\n"
     "#### macOS:\n\n"
     "\t@PROG@ completion zsh > $(brew --prefix)/share/zsh/site-functions/_@PROG@\n\n"
     "You will need to start a new shell for this setup to take effect.\n",
     kZshScript, true},
    {"fish",
     "Generate the autocompletion script for the fish shell.\n\n"
     "To load completions in your current shell session:\n\n"
     "\t@PROG@ completion fish | source\n\n"
     "To load completions for every new session, execute once:\n\n"
     "\t@PROG@ completion fish > ~/.config/fish/completions/@PROG@.fish\n\n"
     "You will need to start a new shell for this setup to take effect.\n",
     kFishScript, true},
    {"powershell",
     "Generate the autocompletion script for powershell.\n\n"
     "To load completions in your current shell session:\n\n"
     "\t@PROG@ completion powershell | Out-String | Invoke-Expression\n\n"
     "To load completions for every new session, add the output of the above command\n"
     "to your powershell profile.\n",
     kPowerShellScript, true},
}};

// `program` serves only the help text here; the action captures the script view and nothing else,
// so it does not depend on the caller's string.
std::unique_ptr<Command> shellCommand(const Shell& shell, std::string_view program) {
  auto command = std::make_unique<Command>(CommandSpec{
      .use = std::string(shell.name),
      .shortHelp = fmt::format("Generate the autocompletion script for {}", shell.name),
      .longHelp = replaceAll(std::string(shell.longHelp), "@PROG@", program),
      .args = ArgRule::none(),
      .action =
          [script = shell.script](Invocation& invocation) {
            const std::string program(invocation.command.root().name());
            const bool descriptions = !invocation.flags.getBool(kNoDescriptionsFlag);
            std::string text = replaceAll(std::string(script), "@PROG@", program);
            text = replaceAll(std::move(text), "@FUNC@", identifier(program));
            // With --no-descriptions the script calls the alias `__completeNoDesc`, so
            // descriptions are dropped by the program's answer and the template needs no second
            // variant.
            invocation.out << replaceAll(
                std::move(text), "@REQUEST@",
                descriptions ? kCompletionRequest : kCompletionRequestNoDescriptions);
            return Status{};
          },
      .completeArgs = noFiles,
      .flagsInUseLine = shell.flagsInUseLine,
  });
  command->flags().addBool(std::string(kNoDescriptionsFlag), "disable completion descriptions");
  return command;
}

}  // namespace

// Without an action this command only groups the shells and prints its help.
std::unique_ptr<Command> completionCommand(std::string_view rootName) {
  auto completion = std::make_unique<Command>(CommandSpec{
      .use = "completion",
      .shortHelp = "Generate the autocompletion script for the specified shell",
      .longHelp = fmt::format("Generate the autocompletion script for {} for the specified shell.\n"
                              "See each sub-command's help for details on how to use the generated script.\n",
                              rootName),
      .args = ArgRule::none(),
      .completeArgs = noFiles,
  });
  for (const Shell& shell : kShells) completion->add(shellCommand(shell, rootName));
  return completion;
}

}  // namespace veze::cli
