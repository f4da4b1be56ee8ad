#include "env_vars.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace veze::test {

#ifdef _WIN32
// The C library keeps its own copy of the environment; _putenv_s updates
// both, except that it cannot store an empty value.
void setEnvVar(const std::string& name, const std::string& value) {
  _putenv_s(name.c_str(), value.c_str());
  SetEnvironmentVariableA(name.c_str(), value.c_str());
}

void unsetEnvVar(const std::string& name) {
  _putenv_s(name.c_str(), "");
  SetEnvironmentVariableA(name.c_str(), nullptr);
}
#else
void setEnvVar(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void unsetEnvVar(const std::string& name) { ::unsetenv(name.c_str()); }
#endif

}  // namespace veze::test
