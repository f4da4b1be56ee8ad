/*
 * Refreshes the adapters in two stages. The runPostUpdateRepair overloads start an executable as a
 * child with the hidden command and relay what it printed, while repairAdaptersAfterUpdate does
 * the installing. The split means that the code of the started executable writes the adapters, not
 * that of the calling process.
 */
#include "adapters/repair.h"

#include <chrono>

#include <fmt/format.h>

#include "adapters/connect.h"
#include "platform/env.h"
#include "platform/process.h"

namespace veze::adapters {
namespace {

constexpr std::string_view kRepairCommand = "_post-update-repair";
// The child rewrites some thirty small files; a hung child must not keep
// the daemon from its check-ins for ever.
constexpr std::chrono::minutes kRepairDeadline{5};

}  // namespace

void runPostUpdateRepair(std::ostream& err) {
  auto self = platform::executablePath();
  if (!self) {
    err << "veze: adapter refresh skipped: cannot determine the executable's path\n";
    return;
  }
  runPostUpdateRepair(*self, err);
}

void runPostUpdateRepair(const std::filesystem::path& executable, std::ostream& err) {
  auto run =
      platform::runWithDeadline({executable.string(), std::string(kRepairCommand)}, {}, kRepairDeadline);
  if (!run) {
    err << fmt::format("veze: adapter refresh warning: {}\n", run.error().message());
    return;
  }
  // Relayed before the exit code is examined, so a failing child's own messages precede the
  // warning. Its stdout comes out ahead of its stderr, whatever order it printed them in.
  err << run->stdoutText << run->stderrText;
  if (run->exitCode != 0) {
    // A negative code is reported as a killed child; 2 gives "exit status 2".
    const std::string reason =
        run->exitCode < 0 ? "signal: killed" : fmt::format("exit status {}", run->exitCode);
    err << fmt::format("veze: adapter refresh warning: {}\n", reason);
  }
}

void repairAdaptersAfterUpdate(std::ostream& err) {
  err << "veze: refreshing tool adapters...\n";
  InstallAllResult result = installAllAdapters(err);
  if (!result.failed.empty()) {
    err << fmt::format("veze: adapter refresh completed with failures: {}\n", formatIdList(result.failed));
  } else {
    err << fmt::format("veze: refreshed {} adapter(s)\n", result.connected);
  }
}

}  // namespace veze::adapters
