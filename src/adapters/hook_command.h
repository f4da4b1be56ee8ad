// The command lines that hooks in other tools run to reach `veze emit`.
#pragma once

#include <string>
#include <string_view>

namespace veze::adapters {

// The running executable with links resolved; the bare word "veze" when
// its path cannot be found.
std::string vezeBin();

// "[VEZE_KEYSTORE=file:// ]<bin> emit --event <event> --tool <tool>"
std::string hookCommand(std::string_view tool, std::string_view event);
// "[VEZE_KEYSTORE=file:// ]<bin> emit --telemetry --tool <tool>"
std::string telemetryCommand(std::string_view tool);

}  // namespace veze::adapters
