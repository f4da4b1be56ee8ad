/*
 * Checks shell completion from both sides: requests are answered in-process by the real command
 * tree, and the generated scripts are inspected and, for bash, run in a real shell. An answer puts
 * one candidate on each line and ends with a directive number, while notes for people go to the
 * error stream. The scripts read that answer, so its format and the scripts have to change
 * together.
 */
#include "cli/completion.h"

#include <filesystem>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/root.h"
#include "file_util.h"
#include "process_runner.h"

namespace veze::cli {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

struct Reply {
  std::string out;
  std::string err;
};

// Builds a new tree for each request, so flag values from one command line cannot reach the next.
// A request has to exit with 0 even when it finds no command to complete.
Reply request(std::vector<std::string> args) {
  const auto root = buildRootCommand();
  std::ostringstream out;
  std::ostringstream err;
  const auto status = root->execute(args, out, err);
  EXPECT_EQ(status, 0) << err.str();
  return {out.str(), err.str()};
}

TEST(CompletionRequestTest, AnswersCandidatesThenDirective) {
  struct Case {
    std::vector<std::string> args;
    const char* out;
    const char* directive;
  };
  // The last word is the one being completed, and an empty one means the cursor stands after a
  // space. The closing number is the directive: 4 keeps the shell from offering file names and 0
  // leaves its default behaviour. A tab separates a candidate from its description, which the
  // NoDesc form leaves out. The prefix "--to" matches three flags of emit, but the value of --tool
  // has no choices, so files are offered there.
  for (const Case& c : {
           Case{{"__complete", "nudge", ""}, "on\noff\nstatus\n:4\n", "ShellCompDirectiveNoFileComp"},
           Case{{"__complete", "temper", "o"}, "off\n:4\n", "ShellCompDirectiveNoFileComp"},
           // Only the first argument has choices; later ones fall back to files.
           Case{{"__complete", "nudge", "on", ""}, ":0\n", "ShellCompDirectiveDefault"},
           Case{{"__complete", "emit", "--to"},
                "--tokens-saved\ttokens saved by VEZE optimizations\n--tokens-used\ttokens consumed this "
                "turn\n"
                "--tool\tengine ToolName\n:4\n",
                "ShellCompDirectiveNoFileComp"},
           Case{{"__complete", "emit", "--tool", ""}, ":0\n", "ShellCompDirectiveDefault"},
           Case{{"__complete", "help", "co"},
                "completion\tGenerate the autocompletion script for the specified shell\n"
                "connect\tManually install the adapter for a specific tool, or 'all' to connect every "
                "adapter.\n:4\n",
                "ShellCompDirectiveNoFileComp"},
           Case{{"__completeNoDesc", "se"}, "session\nset-goal\n:4\n", "ShellCompDirectiveNoFileComp"},
           Case{{"__complete", "completion", "bash", "--no"},
                "--no-descriptions\tdisable completion descriptions\n:4\n",
                "ShellCompDirectiveNoFileComp"},
       }) {
    const Reply reply = request(c.args);
    EXPECT_EQ(reply.out, c.out) << c.args[1];
    EXPECT_EQ(reply.err, std::string("Completion ended with directive: ") + c.directive + "\n") << c.args[1];
  }
}

TEST(CompletionRequestTest, OffersVisibleCommandsIncludingHelp) {
  const Reply reply = request({"__complete", ""});
  EXPECT_THAT(reply.out, StartsWith("budget\tList your budgets with period-to-date spend.\ncompletion\t"));
  EXPECT_THAT(reply.out, HasSubstr("\nhelp\tHelp about any command\n"));
  EXPECT_THAT(reply.out, Not(HasSubstr("_post-update-repair")));
  EXPECT_THAT(reply.out, Not(HasSubstr("__complete")));
}

TEST(CompletionRequestTest, ReportsUnknownCommandsOnStandardError) {
  const Reply reply = request({"__complete", "nope", ""});
  // The script reads standard output, so the error must stay out of it. What remains is an answer
  // with no candidates.
  EXPECT_EQ(reply.out, ":0\n");
  EXPECT_EQ(reply.err,
            "[Debug] [Error] unable to find a command for arguments: [nope]\n"
            "Completion ended with directive: ShellCompDirectiveDefault\n");
}

TEST(CompletionScriptTest, ScriptsCallBackTheRequestCommand) {
  for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
    const Reply full = request({"completion", shell});
    // The space after the name matters: without it the search would also match __completeNoDesc.
    EXPECT_THAT(full.out, HasSubstr("veze __complete ")) << shell;
    const Reply bare = request({"completion", shell, "--no-descriptions"});
    EXPECT_THAT(bare.out, HasSubstr("veze __completeNoDesc ")) << shell;
    EXPECT_THAT(bare.out, Not(ContainsRegex("@[A-Z]+@"))) << shell << ": a placeholder was left";
  }
}

// Sources the bash script in a real bash and completes a command line the
// way readline would, with the built binary answering.
std::vector<std::string> bashComplete(const std::string& script, const std::string& line) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("veze-bash-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  test::writeText(dir / "veze.bash", script);
  // Inside the driver, $1 is the script, $2 the line and $3 the built binary. Splitting the line
  // loses a trailing space, so an empty word is added for it: "veze temper " becomes three words
  // with the cursor on index 2. Word 0 is then replaced by the binary's path, so that the script
  // calls the built program and not whatever "veze" the PATH holds.
  const std::string driver =
      "source \"$1\"\n"
      "read -r -a COMP_WORDS <<<\"$2\"\n"
      "[[ $2 == *' ' ]] && COMP_WORDS+=('')\n"
      "COMP_WORDS[0]=\"$3\"\n"
      "COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n"
      "COLUMNS=200 __veze_complete\n"
      "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
  // bash -c takes the word after the driver text as $0, so the second "bash" is needed for the
  // script path to arrive as $1.
  const test::RunResult result =
      test::runProcess({"bash", "-c", driver, "bash", (dir / "veze.bash").string(), line, VEZE_BINARY});
  std::filesystem::remove_all(dir);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  std::vector<std::string> replies;
  std::istringstream lines(result.out);
  for (std::string reply; std::getline(lines, reply);) {
    // With no candidates, printf still prints one empty line, which must not count as a reply.
    if (!reply.empty()) replies.push_back(reply);
  }
  return replies;
}

TEST(CompletionScriptTest, BashCompletesCommandsArgumentsAndFlags) {
  const std::string script = request({"completion", "bash"}).out;
  EXPECT_EQ(bashComplete(script, "veze sta"), std::vector<std::string>{"status"});
  EXPECT_EQ(bashComplete(script, "veze temper "),
            (std::vector<std::string>{"status", "basic", "full", "ultra", "off"}));
  // With several matches the descriptions are shown in parentheses and aligned, so --tls-key gets
  // one more space than --tls-cert. The single match "status" above comes back bare, because bash
  // would insert the text as it stands.
  EXPECT_EQ(bashComplete(script, "veze proxy --tls-"),
            (std::vector<std::string>{"--tls-cert  (Path to TLS certificate PEM file)",
                                      "--tls-key   (Path to TLS key PEM file)"}));

  // Both matches come back as plain words here, since this script asks for candidates without
  // descriptions.
  const std::string bare = request({"completion", "bash", "--no-descriptions"}).out;
  EXPECT_EQ(bashComplete(bare, "veze se"), (std::vector<std::string>{"session", "set-goal"}));
}

}  // namespace
}  // namespace veze::cli
