// `emit`: the hook entry point that AI tools run for every lifecycle event.
#pragma once

#include <memory>

#include "cli/command.h"

namespace veze::cli {

std::unique_ptr<Command> emitCommand();

}  // namespace veze::cli
