// The command lines that hooks in other tools run to reach `veze emit`.
#pragma once

#include <string>
#include <string_view>

namespace veze::adapters {

// The running executable with links resolved; the bare word "veze" when
// its path cannot be found.
std::string vezeBin();

// The path as one word of a POSIX shell command line: bare when it holds
// only characters no shell treats specially, so the lines of plain
// installations stay as they always were; otherwise in single quotes.
// Hooks run through a shell, and a path with a blank, a quote or a "$"
// (C:\Program Files, a user folder with an apostrophe) would otherwise
// split or expand.
std::string shellWord(std::string_view text);

// "[VEZE_KEYSTORE=file:// ]<bin> emit --event <event> --tool <tool>"
std::string hookCommand(std::string_view tool, std::string_view event);
// "[VEZE_KEYSTORE=file:// ]<bin> emit --telemetry --tool <tool>"
std::string telemetryCommand(std::string_view tool);

}  // namespace veze::adapters
