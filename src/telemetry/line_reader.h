// Streams a file line by line without holding more of it than the longest
// line: the buffer starts at 1 MiB and grows up to 10 MiB, and a longer
// line is an error. Lines are split at line feeds with a carriage return
// before one dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "telemetry/needle.h"

namespace veze::telemetry {

struct Line {
  std::string_view text;     // valid until the next call to next()
  std::uint64_t offset = 0;  // where the line starts in the file
  bool terminated = false;   // ended by a line feed, not by the end of the file
};

class LineReader {
 public:
  // Readable bytes guaranteed after every line's text, as in-place JSON
  // parsers need.
  static constexpr std::size_t kPadding = 64;
  static constexpr std::size_t kInitialBuffer = 1024 * 1024;
  static constexpr std::size_t kMaxLine = 10 * 1024 * 1024;

  // Reads `file` from its current position, which is `startOffset` bytes
  // into the file.
  explicit LineReader(std::FILE* file, std::uint64_t startOffset = 0);

  // The next line, nullopt at the end of the file.
  Result<std::optional<Line>> next();
  // The next line that holds `needle`. The lines in between are only
  // searched, never split: one pass over the bytes, as grep makes.
  Result<std::optional<Line>> nextContaining(const Needle& needle);
  // The file offset just past the last line feed read so far.
  std::uint64_t completeUpTo() const { return completeUpTo_; }

 private:
  // Moves the pending bytes to the front, grows the buffer when it is full,
  // and reads more.
  Status fill();

  std::FILE* file_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::size_t searched_ = 0;        // bytes after begin_ known to hold no line feed
  std::uint64_t bufferOffset_ = 0;  // file offset of buffer_[0]
  std::uint64_t completeUpTo_ = 0;
  bool eof_ = false;
};

}  // namespace veze::telemetry
