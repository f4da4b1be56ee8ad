#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace veze::platform {

// Protects bytes for the current user only: DPAPI on Windows; elsewhere
// AES-256-GCM under a per-user random key kept outside the data directory
// (<user config dir>/veze-keys/protect.key, folder 0700, file 0600), created
// on first protect. Unprotect fails on a missing key or a bad tag.
Result<std::string> protect(std::string_view data);
Result<std::string> unprotect(std::string_view data);

}  // namespace veze::platform
