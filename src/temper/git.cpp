/*
 * Runs git in a given folder and folds every way it can fail into nullopt, so callers have a
 * single case to handle.
 */
#include "temper/git.h"

#include "platform/process.h"

namespace veze::temper {

std::optional<std::string> runGit(const std::filesystem::path& dir, const std::vector<std::string>& args,
                                  std::chrono::milliseconds deadline) {
  // With -C git itself changes to the folder, so this process's current folder plays no part.
  std::vector<std::string> argv = {"git", "-C", dir.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto output = platform::runWithDeadline(argv, {}, deadline);
  if (!output || output->exitCode != 0) return std::nullopt;
  // stdoutText is a member, not a local variable, so without the explicit move the whole output
  // would be copied.
  return std::move(output->stdoutText);
}

}  // namespace veze::temper
