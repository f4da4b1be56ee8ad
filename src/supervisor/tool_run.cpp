#include "supervisor/tool_run.h"

#include <chrono>

#include "base/strings.h"
#include "platform/process.h"

namespace veze::supervisor {
namespace {

// Service tools answer at once; a hung one must not hang `on` or the daemon.
constexpr std::chrono::seconds kToolDeadline{60};

}  // namespace

ToolRun runTool(const std::vector<std::string>& argv) {
  auto run = platform::runWithDeadline(argv, {}, kToolDeadline);
  if (!run) return {};
  return ToolRun{.ok = run->exitCode == 0,
                 .output = std::string(trimSpace(run->stdoutText + run->stderrText))};
}

}  // namespace veze::supervisor
