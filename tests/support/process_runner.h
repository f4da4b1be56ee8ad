#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veze::test {

struct RunOptions {
  // Variables set (a value) or removed (nullopt) on top of this process's
  // environment.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  std::string stdinBytes;            // written to the child, then its input is closed
  std::filesystem::path workingDir;  // empty: this process's folder
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
};

struct RunResult {
  int exitCode = -1;  // -1 when the child was killed by a signal
  bool timedOut = false;
  std::string out;
  std::string err;
};

// Runs argv[0] (a path, or a name looked up on PATH) with the remaining
// arguments, feeding standard input and collecting both outputs until the
// child exits. At the time-out the child's process group is killed.
RunResult runProcess(const std::vector<std::string>& argv, const RunOptions& options = {});

// runProcess with the built veze binary in front of `args`.
RunResult runVeze(const std::vector<std::string>& args, const RunOptions& options = {});

}  // namespace veze::test
