// The action of a command whose behaviour is not wired in yet.
#pragma once

#include "base/error.h"
#include "cli/command.h"

namespace veze::cli {

// Fails with "<command path> is not available yet".
Status notAvailableYet(Invocation& invocation);

}  // namespace veze::cli
