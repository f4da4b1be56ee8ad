/*
 * Connects the session commands to the functions in the sessions namespace. Each action picks out
 * the arguments or flags it needs, passes on the output stream and returns the called function's
 * result as its own. No session state is kept here. Flags are added once the command exists and
 * are read by name when the action runs, so the two spellings must agree.
 */
#include "cli/sessions.h"

#include "sessions/commands.h"

namespace veze::cli {
namespace {

// One text for the session flag of both set-goal and done, which keeps their help the same.
constexpr const char* kSessionFlagUsage = "session UUID (default: active session)";

}  // namespace

// At least one word is required, and the whole argument list is passed on: set-goal fix login
// hands over two arguments, not one joined text.
std::unique_ptr<Command> setGoalCommand() {
  auto command = std::make_unique<Command>(CommandSpec{
      .use = "set-goal <text>",
      .shortHelp = "Declare the active session goal manually.",
      .args = ArgRule::atLeast(1),
      .action =
          [](Invocation& in) { return sessions::setGoal(in.args, in.flags.getString("session"), in.out); },
  });
  // The empty default means that no id was given. It is passed on as it is, so finding the active
  // session is left to setGoal.
  command->flags().addString("session", "", kSessionFlagUsage);
  return command;
}

// Has no session flag, so a pause cannot be aimed at one particular session.
std::unique_ptr<Command> pauseCommand() {
  return std::make_unique<Command>(CommandSpec{
      .use = "pause",
      .shortHelp = "Suspend all interventions until the next `veze on` or `veze done`.",
      .action = [](Invocation& in) { return sessions::pause(in.out); },
  });
}

std::unique_ptr<Command> refocusCommand() {
  return std::make_unique<Command>(CommandSpec{
      .use = "refocus",
      .shortHelp = "Resume interventions and re-anchor to the declared goal.",
      .action = [](Invocation& in) { return sessions::refocus(in.out); },
  });
}

std::unique_ptr<Command> doneCommand() {
  auto command = std::make_unique<Command>(CommandSpec{
      .use = "done",
      .shortHelp = "Declare the session complete and request the end-of-session report.",
      .action = [](Invocation& in) { return sessions::done(in.flags.getString("session"), in.out); },
  });
  command->flags().addString("session", "", kSessionFlagUsage);
  return command;
}

std::unique_ptr<Command> sessionCommand() {
  auto command = std::make_unique<Command>(CommandSpec{
      .use = "session",
      .shortHelp = "Print the active session ID (started by `veze on`).",
      .action = [](Invocation& in) { return sessions::showSession(in.flags.getBool("json"), in.out); },
  });
  command->flags().addBool("json", "output as JSON");
  return command;
}

}  // namespace veze::cli
