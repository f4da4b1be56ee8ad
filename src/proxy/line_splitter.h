// Splits a byte stream into lines as they arrive: a line ends at a line
// feed, and a carriage return just before it is dropped.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace veze::proxy {

inline constexpr std::string_view kLineTooLong = "bufio.Scanner: token too long";

class LineSplitter {
 public:
  // Lines whose bytes (with a carriage return, without the line feed) do
  // not fit in `maxLine` fail the stream: a provider line never gets that
  // long, and holding it would let one answer take any amount of memory.
  static constexpr std::size_t kDefaultMaxLine = 64 * 1024 - 1;
  using OnLine = std::function<bool(std::string_view line)>;

  explicit LineSplitter(std::size_t maxLine = kDefaultMaxLine) : maxLine_(maxLine) {}

  // Hands every complete line in `bytes` to `onLine` until it returns false.
  // Returns false when `onLine` asked to stop; fails on an over-long line.
  Result<bool> feed(std::string_view bytes, const OnLine& onLine);
  // At the end of the stream: a last line without a line feed, if any.
  Result<bool> finish(const OnLine& onLine);

 private:
  std::size_t maxLine_;
  std::string pending_;
};

}  // namespace veze::proxy
