#pragma once

#include <string>

namespace veze::test {

// Sets or removes a variable of this process's environment, where both the
// C library and the system's own environment calls see it.
void setEnvVar(const std::string& name, const std::string& value);
void unsetEnvVar(const std::string& name);

}  // namespace veze::test
