// Shell completion: the `completion` command, which prints a script for
// bash, zsh, fish or PowerShell, and the hidden `__complete` command that
// those scripts call back with the words typed so far. The protocol is
// cobra's: one candidate per line ("value" or "value\tdescription"), then
// ":<directive>" with the CompletionDirective bits.
#pragma once

#include <memory>
#include <string_view>

#include "cli/command.h"

namespace veze::cli {

// The completion request, with and without descriptions.
inline constexpr std::string_view kCompletionRequest = "__complete";
inline constexpr std::string_view kCompletionRequestNoDescriptions = "__completeNoDesc";

std::unique_ptr<Command> completionCommand(std::string_view rootName);

// `__complete <words...> <word being completed>`; as `__completeNoDesc`
// it leaves out the descriptions.
std::unique_ptr<Command> completionRequestCommand();

}  // namespace veze::cli
