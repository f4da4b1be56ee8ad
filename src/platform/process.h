// Child processes: one run to completion under a deadline, and detached
// helpers that outlive the agent.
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

// Starts argv as spawnDetached does, but as a direct child and without
// copying this process: for a process that ends right after, whose child
// init then adopts. A process with a large memory map or several threads
// pays far less for it than for spawnDetached's two copies of itself.
Status spawnOrphan(const std::vector<std::string>& argv);

}  // namespace veze::platform
