// Logs of other tools are streamed through C stdio: buffered reads with no
// copy of the whole file.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>

#include "base/error.h"

namespace veze::telemetry {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens for reading. Fails with "open <path>: <reason>"; a missing file is
// ErrorKind::kNotFound.
Result<File> openForReading(const std::filesystem::path& path);

}  // namespace veze::telemetry
