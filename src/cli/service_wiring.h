// Operations the background service takes from the adapters and the proxy.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"

namespace veze::cli {

struct ReconcileOutcome {
  std::vector<std::string> installed;  // tool ids
  std::optional<Error> firstError;
};

// Installs the adapters of the detected tools, one progress line each on `out`.
ReconcileOutcome reconcileAdapters(std::ostream& out);
// Refreshes the adapters with the freshly installed executable.
void runPostUpdateRepair();
// The proxy's count of forwarded model calls; 0 when unknown.
std::int64_t readProxyCallCount();

}  // namespace veze::cli
