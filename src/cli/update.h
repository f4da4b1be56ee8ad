// The agent's own installation: updating to the latest signed release and
// uninstalling.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "cli/command.h"

namespace veze::cli {

std::unique_ptr<Command> updateCommand();
std::unique_ptr<Command> uninstallCommand();

// The release installer `update` runs: downloads and installs the latest
// release and gives its version. Replaceable so the update flow can run
// with a substitute.
using ReleaseInstaller = std::function<Result<std::string>()>;
ReleaseInstaller& releaseInstaller();

}  // namespace veze::cli
