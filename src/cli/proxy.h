// `proxy`: the local model-API proxy, or with --configure the settings that
// point a tool at it.
#pragma once

#include <memory>

#include "cli/command.h"

namespace veze::cli {

std::unique_ptr<Command> proxyCommand();

}  // namespace veze::cli
