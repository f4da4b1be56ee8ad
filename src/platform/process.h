// Child processes: one run to completion under a deadline, detached
// helpers that outlive the agent, and detached copies of the agent itself.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"

namespace veze::platform {

struct ProcessOutput {
  int exitCode = 0;  // -1 when the child ended by a signal
  std::string stdoutText;
  std::string stderrText;
};

// Runs argv[0], found on the search path unless it names a path, with the
// remaining arguments, in `workingDir` (the current folder when empty), with
// standard input empty. Output is collected while waiting for the child
// itself, never for end-of-file alone: a grandchild that keeps the pipes
// open cannot stall the caller. At the deadline the child and its process
// group are killed and the run fails. A non-zero exit is not an error.
Result<ProcessOutput> runWithDeadline(const std::vector<std::string>& argv,
                                      const std::filesystem::path& workingDir,
                                      std::chrono::milliseconds deadline);

// Starts argv in a new session, detached from the agent's console and
// process group, with standard streams on the null device, and does not
// wait for it. Fails when the program cannot be found or started.
Status spawnDetached(const std::vector<std::string>& argv);

// Which side of forkDetached the caller is on.
enum class ForkSide {
  kUnavailable,  // no copy: the system cannot make one here, or making it failed
  kOriginal,
  kCopy,
};
// Whether this system can make detached copies at all.
bool canForkDetached();
// Splits off a copy of this process that goes on after the original has
// exited: in a new session, with its standard streams on the null device,
// holding the other descriptors and all memory as they were, and with the
// calling thread as its only thread. The copy must end with std::_Exit.
ForkSide forkDetached();

}  // namespace veze::platform
