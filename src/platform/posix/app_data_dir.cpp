// Windows application-data folders on POSIX: the variable when a test or a
// user sets it, else the user configuration directory, where the same tools
// keep their files here.

#include "platform/env.h"

namespace veze::platform {

std::optional<std::filesystem::path> appDataDir(std::string_view variable, const std::filesystem::path&) {
  if (std::string value = envOr(variable); !value.empty()) return std::filesystem::path(value);
  return userConfigDir();
}

}  // namespace veze::platform
