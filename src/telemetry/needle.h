// A fixed text searched for in many lines: the cheap test that keeps most
// lines of a log away from the JSON parser. Horspool's search compares the
// window's last byte first and skips ahead by up to the needle's length,
// where a plain find stops at every quote of the JSON.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace veze::telemetry {

class Needle {
 public:
  explicit Needle(std::string_view text) : text_(text) {
    skip_.fill(text_.size());
    for (std::size_t i = 0; i + 1 < text_.size(); ++i) {
      skip_[static_cast<unsigned char>(text_[i])] = text_.size() - 1 - i;
    }
  }

  bool foundIn(std::string_view haystack) const { return findIn(haystack) != std::string_view::npos; }

  // Where the needle first starts in `haystack`, or npos.
  std::size_t findIn(std::string_view haystack) const {
    const std::size_t n = text_.size();
    if (n == 0) return 0;
    const unsigned char last = static_cast<unsigned char>(text_.back());
    const char* data = haystack.data();
    for (std::size_t at = 0; at + n <= haystack.size();) {
      const unsigned char tail = static_cast<unsigned char>(data[at + n - 1]);
      if (tail == last && std::memcmp(data + at, text_.data(), n - 1) == 0) return at;
      at += skip_[tail];
    }
    return std::string_view::npos;
  }

 private:
  std::string text_;
  std::array<std::size_t, 256> skip_{};
};

}  // namespace veze::telemetry
