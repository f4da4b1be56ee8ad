// Help and usage texts in cobra's default layout, and the `help` command.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "cli/command.h"

namespace veze::cli {

// "Usage:", the available sub-commands, the flags and the closing hint,
// ending with a newline.
std::string usageText(const Command& command);

// The long help (or the short one), a blank line, then the usage text.
std::string helpText(const Command& command);

// `help [command]`: prints the help of the command that the arguments name.
std::unique_ptr<Command> helpCommand(std::string_view rootName);

}  // namespace veze::cli
