// Drift: how much code a session changed and how many shortcut markers it
// added, measured with git between the commit HEAD named at session start
// and the working tree at session end.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "temper/git.h"

namespace veze::temper {

struct StartPoint {
  std::string commit;    // full commit id HEAD named
  std::string repoRoot;  // the repository's top-level folder
};

// HEAD and the top-level folder of the repository around `dir` (the current
// folder when empty); both empty outside a repository or without git.
StartPoint CaptureStart(const std::filesystem::path& dir, std::chrono::milliseconds deadline = kGitDeadline);

struct NumstatTotals {
  std::int64_t files = 0;
  std::int64_t added = 0;
  std::int64_t removed = 0;
};

struct Drift {
  std::int64_t files = 0;
  std::int64_t added = 0;
  std::int64_t removed = 0;
  std::int64_t markers = 0;

  bool empty() const { return files == 0 && added == 0 && removed == 0 && markers == 0; }
};

// The working tree against `startCommit`: tracked changes, committed or
// not; untracked files are not seen. nullopt when either argument is empty
// or the numstat diff fails; a failing unified diff only zeroes the markers.
std::optional<Drift> ComputeDrift(const std::filesystem::path& root, std::string_view startCommit,
                                  std::chrono::milliseconds deadline = kGitDeadline);

// Totals of `git diff --numstat` output; binary files ("-" counts) count as
// files only.
NumstatTotals parseNumstat(std::string_view text);
// Shortcut markers on the added lines of a unified diff (file headers
// excluded), non-overlapping occurrences per line.
std::int64_t countAddedMarkers(std::string_view text);

}  // namespace veze::temper
