// Running an outside program (a parser, Node.js) on a generated file; the
// test skips with a clear message when the program is not installed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/search_path.h"
#include "process_runner.h"

namespace veze::test {

#define VEZE_REQUIRE_PROGRAM(name)           \
  if (!::veze::platform::onSearchPath(name)) \
  GTEST_SKIP() << name << " is not installed (scripts/bootstrap.sh installs it); check skipped"

// The program's exit status 0 and empty error output, or a failure
// message with both.
inline ::testing::AssertionResult runsCleanly(const std::vector<std::string>& argv) {
  RunResult result = runProcess(argv);
  if (result.exitCode == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << argv.front() << " exited " << result.exitCode << ": " << result.err << result.out;
}

}  // namespace veze::test
