// Destroys the agent's data directory file by file: every regular file is
// overwritten with zeros and flushed before it is removed, links are
// removed without following them, and no problem stops the rest.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"

namespace veze::wipe {

inline constexpr std::size_t kZeroChunk = 4096;

struct WipeResult {
  int zeroed = 0;    // files overwritten (empty files are not)
  int unlinked = 0;  // regular files removed, empty ones included
  std::int64_t bytes = 0;
  std::vector<Error> errors;  // in the order met

  // The list in its default printed form: "[first second ...]".
  std::string errorsText() const;
};

// Wipes the data directory.
WipeResult WipeAll();
// Wipes a directory tree or a single entry; a missing path is no problem.
void wipeAt(const std::filesystem::path& path, WipeResult& result);
// Destroys one entry: a link is removed itself, a file zeroed and removed.
Status zeroAndUnlink(const std::filesystem::path& path, WipeResult& result);

}  // namespace veze::wipe
