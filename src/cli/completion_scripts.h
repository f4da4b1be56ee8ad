// Completion scripts for the supported shells. Placeholders: @PROG@ (the
// program name), @FUNC@ (that name as a shell identifier) and @REQUEST@
// (the completion request command, with or without descriptions).
#pragma once

#include <string_view>

namespace veze::cli {

extern const std::string_view kBashScript;
extern const std::string_view kZshScript;
extern const std::string_view kFishScript;
extern const std::string_view kPowerShellScript;

}  // namespace veze::cli
