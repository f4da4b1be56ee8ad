// What `status` shows: who the device is registered as, the active
// session, the tools found on the machine and how the delivery spool
// stands — as a full report for a terminal or as a one-line fragment for an
// AI tool's status bar. Only local state is read; nothing is sent.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "detect/detect.h"
#include "keychain/bundle.h"
#include "spool/spool.h"
#include "state/session_state.h"

namespace veze::status {

// Everything the report is made of, gathered once.
struct Sources {
  keychain::Bundle bundle;
  std::optional<state::SessionState> session{};  // the active session, if any
  std::vector<detect::Tool> foundTools{};        // in detection order
  std::optional<spool::SpoolStats> spool{};      // absent when unreadable
};

// Loads the credentials (their error is the result) and the rest of the
// sources, which never fail: what cannot be read is left out.
Result<Sources> Gather();

// The full report, every line ending in a newline.
std::string FormatReport(const Sources& sources);

// The status-bar fragment, without a final newline; empty when the device
// hash is too short to show.
std::string FormatInline(const Sources& sources);

}  // namespace veze::status
