// Installing adapters in bulk and reporting on one: what `connect`, the
// `on` command, the daemon and the post-update repair share.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace veze::adapters {

struct InstallAllResult {
  int connected = 0;
  std::vector<std::string> failed;  // tool ids, in the order visited
};

// Installs and verifies every registered adapter, present tool or not,
// writing one "  ✓"/"  ✗" line per adapter to `out`. A failing adapter
// never stops the others.
InstallAllResult installAllAdapters(std::ostream& out);

struct ReconcileResult {
  std::vector<std::string> installed;  // tool ids, in detection order
  std::optional<Error> error;          // the keystore's error, or the first install error
};

// Loads the stored credentials first (their error ends the run before
// anything is detected or written), then installs the adapter of every
// detected tool, writing one line per tool to `out`. Verify is not run.
ReconcileResult ReconcileAdapters(std::ostream& out);

// "connected: <id> (<capture mode> · <rail label>…)", or why not.
std::string connectStatusLine(std::string_view id);

// Go's %v of a string list: "[a b c]".
std::string formatIdList(const std::vector<std::string>& ids);

}  // namespace veze::adapters
