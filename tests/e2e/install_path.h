// A copy of the built binary in an install folder whose name a shell would
// misread: a blank, a quote and a "$".
#pragma once

#include <filesystem>
#include <system_error>

namespace veze::test {

inline std::filesystem::path placeVezeAtOddPath(const std::filesystem::path& root) {
  const auto folder = root / "My Tools" / "o'neil $HOME";
  std::filesystem::create_directories(folder);
  const auto target = folder / "veze";
  std::error_code linkError;
  std::filesystem::create_hard_link(VEZE_BINARY, target, linkError);
  if (linkError) std::filesystem::copy_file(VEZE_BINARY, target);
  return target;
}

}  // namespace veze::test
