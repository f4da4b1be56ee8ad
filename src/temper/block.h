// The Temper block in a tool's instruction file: the level's header line and
// the Temper Standard between two marker comments. Everything outside the
// markers belongs to the user and is kept byte for byte.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "temper/level.h"

namespace veze::temper {

inline constexpr std::string_view kBeginMarker = "<!-- veze:temper:begin -->";
inline constexpr std::string_view kEndMarker = "<!-- veze:temper:end -->";

// The level's header line, a blank line, then the whole standard.
std::string FilterLevel(Level level);
// The bytes written for `level`, from the begin marker through the newline
// after the end marker.
std::string blockText(Level level);

// Byte range of the first complete block: from its begin marker through
// its end marker and one newline right after it.
struct BlockSpan {
  std::size_t start;
  std::size_t end;
};
std::optional<BlockSpan> blockIndex(std::string_view text);

// Replaces the file's block, or appends one after a blank line; a missing
// file and its folders are created (file 0644). The file is unchanged when
// reading fails.
Status InjectBlock(const std::filesystem::path& path, Level level);
// Removes the block and the blank line that separated it; a file left with
// only white space is deleted. Missing files and files without a block
// are success.
Status RemoveBlock(const std::filesystem::path& path);
// Whether a begin marker occurs anywhere in the file; false for a missing
// file, an error for any other read failure.
Result<bool> HasBlock(const std::filesystem::path& path);

}  // namespace veze::temper
