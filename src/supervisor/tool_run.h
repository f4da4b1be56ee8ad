// One run of the system's service tool, the way both back-ends read it.
#pragma once

#include <string>
#include <vector>

namespace veze::supervisor {

struct ToolRun {
  bool ok = false;     // started and exited with status 0
  std::string output;  // standard output and error together, trimmed; "" when it could not start
};

ToolRun runTool(const std::vector<std::string>& argv);

}  // namespace veze::supervisor
