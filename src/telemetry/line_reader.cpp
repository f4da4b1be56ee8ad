#include "telemetry/line_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace veze::telemetry {
namespace {

constexpr std::string_view kLineTooLong = "line longer than 10 MiB";

// Where the last line feed in `text` is, or npos. Skipping a block means
// finding the start of its unfinished last line, which may be tens of
// kilobytes back: a byte-by-byte backward loop there costs more than the
// search itself, so chunks without a feed are passed over first, each
// tested by a loop the compiler turns into a few vector compares.
std::size_t lastFeed(std::string_view text) {
  constexpr std::size_t kChunk = 32;
  std::size_t end = text.size();
  for (; end >= kChunk; end -= kChunk) {
    const char* chunk = text.data() + end - kChunk;
    unsigned char feeds = 0;
    for (std::size_t i = 0; i < kChunk; ++i) feeds |= static_cast<unsigned char>(chunk[i] == '\n');
    if (feeds != 0) break;
  }
  return text.substr(0, end).rfind('\n');
}

// Resizes without clearing: a rescan reads a few kilobytes, and zeroing the
// whole block would cost more than reading them.
void resizeUncleared(std::string& buffer, std::size_t size) {
  // The size asked for, not the one the callback is given: GCC 12 passes
  // the grown capacity there.
  buffer.resize_and_overwrite(size, [size](char*, std::size_t) { return size; });
}

}  // namespace

LineReader::LineReader(ReadBytes source, std::uint64_t startOffset)
    : source_(std::move(source)), bufferOffset_(startOffset), completeUpTo_(startOffset) {
  resizeUncleared(buffer_, kBlock + kPadding);
}

Status LineReader::fill() {
  if (eof_) return {};
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    bufferOffset_ += begin_;
    begin_ = 0;
  }
  const std::size_t capacity = buffer_.size() - kPadding;
  if (end_ == capacity) {
    if (capacity >= kMaxLine) return fail(std::string(kLineTooLong));
    resizeUncleared(buffer_, std::min(capacity * 2, kMaxLine) + kPadding);
  }
  const std::size_t room = buffer_.size() - kPadding - end_;
  auto got = source_(std::span(buffer_.data() + end_, room));
  if (!got) return fail(got.error());
  end_ += *got;
  eof_ = *got < room;
  // What a parser reads past a line's end is defined, whatever the read left.
  std::memset(buffer_.data() + end_, 0, kPadding);
  return {};
}

Result<std::optional<Line>> LineReader::next() {
  for (;;) {
    const char* start = buffer_.data() + begin_;
    const std::size_t pending = end_ - begin_;
    if (const void* feed = std::memchr(start + searched_, '\n', pending - searched_)) {
      const std::size_t length = static_cast<const char*>(feed) - start;
      Line line{.text = {start, length}, .offset = bufferOffset_ + begin_, .terminated = true};
      if (length > 0 && start[length - 1] == '\r') line.text.remove_suffix(1);
      begin_ += length + 1;
      searched_ = 0;
      completeUpTo_ = bufferOffset_ + begin_;
      return line;
    }
    searched_ = pending;
    if (eof_) {
      if (pending == 0) return std::nullopt;
      Line line{.text = {start, pending}, .offset = bufferOffset_ + begin_, .terminated = false};
      if (line.text.back() == '\r') line.text.remove_suffix(1);
      begin_ = end_;
      searched_ = 0;
      return line;
    }
    // The pending bytes move to the front and stay searched.
    if (auto status = fill(); !status) return fail(status.error());
  }
}

std::size_t LineReader::lastFeedBefore(std::size_t limit) const {
  const std::size_t known = std::min(searched_, limit);
  const std::size_t feed = lastFeed({buffer_.data() + begin_ + known, limit - known});
  return feed == std::string_view::npos ? feed : known + feed;
}

Result<std::optional<Line>> LineReader::nextContaining(const Needle& needle) {
  for (;;) {
    const std::string_view pending(buffer_.data() + begin_, end_ - begin_);
    const std::size_t found = needle.findIn(pending.substr(std::min(clearOfNeedle_, pending.size())));
    if (found == std::string_view::npos) {
      // Keep only the unfinished last line: the needle may continue there.
      // Only its last bytes, where a needle may begin, are searched again.
      const std::size_t feed = lastFeedBefore(pending.size());
      const std::size_t unfinished = pending.size() - (feed == std::string_view::npos ? 0 : feed + 1);
      if (feed != std::string_view::npos) {
        begin_ += feed + 1;
        completeUpTo_ = bufferOffset_ + begin_;
      }
      if (eof_) {
        begin_ = end_;
        return std::nullopt;
      }
      searched_ = unfinished;
      clearOfNeedle_ = unfinished - std::min(unfinished, needle.size() - 1);
    } else {
      // Skip to the start of the line holding the hit; next() takes it from
      // there, reading on when its end is not in the buffer yet.
      const std::size_t hit = std::min(clearOfNeedle_, pending.size()) + found;
      const std::size_t lineStart = lastFeedBefore(hit);
      if (lineStart != std::string_view::npos) {
        begin_ += lineStart + 1;
        completeUpTo_ = bufferOffset_ + begin_;
      }
      searched_ = hit - (lineStart == std::string_view::npos ? 0 : lineStart + 1);
      clearOfNeedle_ = 0;
      return next();
    }
    if (auto status = fill(); !status) return fail(status.error());
  }
}

}  // namespace veze::telemetry
