// `temper`: shows or sets the Temper level and injects or removes the block.
#pragma once

#include <memory>

#include "cli/command.h"

namespace veze::cli {

std::unique_ptr<Command> temperCommand();

}  // namespace veze::cli
