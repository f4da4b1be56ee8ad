/*
 * Works out the per-user data directory afresh on each call, with nothing cached, and writes small
 * state files into it.
 */
#include "state/data_dir.h"

#include "platform/env.h"
#include "platform/files.h"

namespace veze::state {

std::filesystem::path Dir() {
  constexpr std::string_view kName = "veze";
  if (std::string local = platform::envOr("LOCALAPPDATA"); !local.empty()) {
    return std::filesystem::path(local) / kName;
  }
  if (auto config = platform::userConfigDir()) return *config / kName;
  return std::filesystem::path(kName);
}

Status writeDataFile(std::string_view name, std::string_view content) {
  std::filesystem::path dir = Dir();
  // The directory must exist before the temporary sibling can be written in it.
  if (auto made = platform::makeDirs(dir, 0700); !made) return made;
  return platform::writeFileAtomic(dir / name, content, 0600);
}

}  // namespace veze::state
