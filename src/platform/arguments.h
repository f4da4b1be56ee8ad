// The process's command line and standard streams as the commands expect
// them: UTF-8 text, bytes written as given.
#pragma once

#include <string>
#include <vector>

namespace veze::platform {

// The arguments after the program name, in UTF-8. On Windows they are
// read from the wide command line, so names outside the ANSI code page
// arrive intact.
std::vector<std::string> commandArguments(int argc, char** argv);

// Standard output and error pass bytes through unchanged (no line-end
// translation) and a console shows them as UTF-8.
void prepareStandardStreams();

}  // namespace veze::platform
