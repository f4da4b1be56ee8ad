// The PowerShell script that swaps a staged release into place once the
// agent has let go of its executable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veze::updater {

// A PowerShell single-quoted string literal: quotes inside are doubled.
std::string powershellQuote(std::string_view text);

// Waits up to two minutes for `processId` to end, moves `live` to `backup`
// (replacing an older backup), moves `stage` to `live` and deletes itself.
// Silent: no step stops the script or reports anything.
std::string windowsSwapScript(std::int64_t processId, std::string_view live, std::string_view stage,
                              std::string_view backup, std::string_view self);

}  // namespace veze::updater
