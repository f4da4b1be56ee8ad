// Rewriting every adapter after a self-update, so that all hook lines name
// the executable that now stands at the agent's path.
#pragma once

#include <filesystem>
#include <ostream>

namespace veze::adapters {

// Runs the executable now at this process's path with the hidden
// `_post-update-repair` command and waits for it; its output goes to
// `err`. Never fails its caller: problems end as a warning line on `err`.
void runPostUpdateRepair(std::ostream& err);
// The same with the executable named: for a caller that knows where the
// new version stands.
void runPostUpdateRepair(const std::filesystem::path& executable, std::ostream& err);

// What the hidden command does: installs every adapter, reporting on `err`.
void repairAdaptersAfterUpdate(std::ostream& err);

}  // namespace veze::adapters
