// `veze nudge [on|off|status]` and `veze gate [on|off|status]`: the two
// opt-in, on-device budget controls. They only edit the preferences file.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"

namespace veze::budget {

// `args` holds at most one argument (the command line enforces it); none
// means "status". Fails for any other argument and when saving fails.
Status runNudge(const std::vector<std::string>& args, std::ostream& out);
Status runGate(const std::vector<std::string>& args, std::ostream& out);

}  // namespace veze::budget
