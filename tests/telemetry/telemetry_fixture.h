// Small helpers for reading telemetry sources from memory and from the
// recorded sample logs.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "file_util.h"

namespace veze::test {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// An anonymous temporary file holding `content`, positioned at its start.
inline FilePtr fileWith(std::string_view content) {
  FilePtr file(std::tmpfile());
  std::fwrite(content.data(), 1, content.size(), file.get());
  std::rewind(file.get());
  return file;
}

// A file recorded from a real headless run of the tool against the
// scripted model (tools/scripted-model).
inline std::string sample(std::string_view name) {
  return readText(std::filesystem::path(VEZE_SOURCE_DIR) / "tests/telemetry/testdata" / name);
}

}  // namespace veze::test
