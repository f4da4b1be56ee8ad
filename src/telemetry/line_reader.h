// Streams a file line by line in blocks. Lines are views into the block
// they were read with; only a line that straddles two blocks is moved to
// the front of the buffer, so no more of the file is held than a block or
// the longest line. Blocks are small enough to be searched while the read
// left them in the processor's cache. The buffer grows for a long line up
// to 10 MiB, and a longer line is an error. Lines are split at line feeds
// with a carriage return before one dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/input_file.h"
#include "telemetry/needle.h"

namespace veze::telemetry {

// Where a reader's bytes come from: fills the span from the source's
// current position, with fewer bytes only at its end, 0 there.
using ReadBytes = std::function<Result<std::size_t>(std::span<char>)>;

// Reads `file`, which must outlive the reader.
inline ReadBytes bytesOf(platform::InputFile& file) {
  return [&file](std::span<char> into) { return file.read(into); };
}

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
  static constexpr std::size_t kBlock = 64 * 1024;
  static constexpr std::size_t kMaxLine = 10 * 1024 * 1024;

  // Reads `source` from its current position, which is `startOffset` bytes
  // into the file.
  explicit LineReader(ReadBytes source, std::uint64_t startOffset = 0);

  // The next line, nullopt at the end of the file.
  Result<std::optional<Line>> next();
  // The next line that holds `needle`, the same needle on every call. The
  // lines in between are only searched, never split: one pass over the
  // bytes, as grep makes.
  Result<std::optional<Line>> nextContaining(const Needle& needle);
  // The file offset just past the last line feed read so far.
  std::uint64_t completeUpTo() const { return completeUpTo_; }

 private:
  // Moves the unfinished line to the front, grows the buffer when that line
  // fills it, and reads more.
  Status fill();
  // The last line feed in the first `limit` pending bytes, counted from
  // begin_, or npos; the bytes known to hold none are not searched again.
  std::size_t lastFeedBefore(std::size_t limit) const;

  ReadBytes source_;
  std::string buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::size_t searched_ = 0;        // bytes after begin_ known to hold no line feed
  std::size_t clearOfNeedle_ = 0;   // bytes after begin_ where no needle starts
  std::uint64_t bufferOffset_ = 0;  // file offset of buffer_[0]
  std::uint64_t completeUpTo_ = 0;
  bool eof_ = false;
};

}  // namespace veze::telemetry
