// A path as one word of the command line that an AI tool runs a hook
// through its shell.
#pragma once

#include <string>
#include <string_view>

namespace veze::platform {

// Bare when the text holds only characters that no shell of this system
// treats specially, so the lines of plain installations read exactly as the
// path; otherwise quoted, because a path with a blank, a quote or a "$"
// (C:\Program Files, a user folder with an apostrophe) would split or
// expand. POSIX: single quotes. Windows: double quotes, which cmd.exe and Git
// Bash both read as one word with its backslashes kept.
std::string shellWord(std::string_view text);

}  // namespace veze::platform
