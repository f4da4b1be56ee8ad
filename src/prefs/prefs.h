#pragma once

#include <cstdint>

#include "base/error.h"

namespace veze::prefs {

// On-device preferences, kept in "prefs.json" in the data directory.
struct Prefs {
  bool nudgeOptIn = false;  // budget nudges
  bool gateOptIn = false;   // budget confirm-gate
  // Idle time before the daemon pauses the session; 0 takes the default.
  std::int64_t sessionIdlePauseMs = 0;
};

// The stored preferences; defaults when the file is missing, unreadable or
// undecodable. Never fails.
Prefs Load();
// Writes the whole record (0600), creating the data directory (0700); keys
// whose value is false or 0 are left out. Callers changing one preference
// load first and pass the others back unchanged.
Status Save(bool nudgeOptIn, bool gateOptIn, std::int64_t sessionIdlePauseMs);

}  // namespace veze::prefs
