// git as a child process, bounded by a deadline so that a hanging git can
// never hold up the hook that runs it.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace veze::temper {

inline constexpr std::chrono::milliseconds kGitDeadline{5000};

// `git -C dir args...` found on the search path; its standard output, or
// nullopt when git is missing, exits non-zero or passes the deadline.
std::optional<std::string> runGit(const std::filesystem::path& dir, const std::vector<std::string>& args,
                                  std::chrono::milliseconds deadline = kGitDeadline);

}  // namespace veze::temper
