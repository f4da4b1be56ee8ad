// Windows application-data folders: the variable, else the fixed place
// under the profile.

#include "platform/env.h"
#include "platform/windows/win_text.h"

namespace veze::platform {

std::optional<std::filesystem::path> appDataDir(std::string_view variable,
                                                const std::filesystem::path& windowsFallback) {
  if (std::string value = envOr(variable); !value.empty()) return std::filesystem::path(widen(value));
  std::filesystem::path home = homeDir();
  if (home.empty()) return std::nullopt;
  return home / windowsFallback;
}

}  // namespace veze::platform
