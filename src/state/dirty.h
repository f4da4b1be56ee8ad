#pragma once

#include "base/error.h"

namespace veze::state {

// The daemon's dirty flag: ".dirty" in the data directory, holding "1".
// Set while a daemon runs, so its presence at start-up means the last one
// did not end in an orderly way.
Status MarkDirty();
// True when the flag file exists, whatever it holds.
bool IsDirty();
// Removes the flag; a missing flag is success.
Status ClearDirty();

}  // namespace veze::state
