// Small helpers for reading telemetry sources from memory and from the
// recorded sample logs.
#pragma once

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "file_util.h"
#include "telemetry/line_reader.h"

namespace veze::test {

// A source that reads `content` from its start.
inline telemetry::ReadBytes bytesWith(std::string content) {
  auto rest = std::make_shared<std::string>(std::move(content));
  auto at = std::make_shared<std::size_t>(0);
  return [rest, at](std::span<char> into) -> Result<std::size_t> {
    const std::size_t count = std::min(into.size(), rest->size() - *at);
    std::memcpy(into.data(), rest->data() + *at, count);
    *at += count;
    return count;
  };
}

// A file recorded from a real headless run of the tool against the
// scripted model (tools/scripted-model).
inline std::string sample(std::string_view name) {
  return readText(std::filesystem::path(VEZE_SOURCE_DIR) / "tests/telemetry/testdata" / name);
}

}  // namespace veze::test
