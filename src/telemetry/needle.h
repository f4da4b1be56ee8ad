// A fixed text searched for in many lines: the cheap test that keeps most
// lines of a log away from the JSON parser. A skip search on single bytes
// crawls through JSON, whose quotes and common letters are in every needle;
// pairs of bytes are far rarer, so the search looks at the pair that ends
// each window and jumps by nearly the needle's length where that pair is
// not in the needle (the way glibc's memmem treats short needles).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace veze::telemetry {

class Needle {
 public:
  // `text` is at least two bytes and shorter than 256.
  explicit Needle(std::string_view text) : text_(text), last_(text_.size() - 1) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
    for (std::size_t i = 1; i < last_; ++i) shift_[pairHash(bytes + i)] = static_cast<std::uint8_t>(i);
    const std::size_t endHash = pairHash(bytes + last_);
    afterMismatch_ = last_ - shift_[endHash];
    shift_[endHash] = static_cast<std::uint8_t>(last_);
  }

  std::size_t size() const { return text_.size(); }
  bool foundIn(std::string_view haystack) const { return findIn(haystack) != std::string_view::npos; }

  // Where the needle first starts in `haystack`, or npos.
  std::size_t findIn(std::string_view haystack) const {
    if (haystack.size() < text_.size()) return std::string_view::npos;
    const auto* start = reinterpret_cast<const unsigned char*>(haystack.data());
    const auto* lastStart = start + haystack.size() - text_.size();
    // `at` is where the window starts once a shift of 0 ... last_ is taken
    // back; before that it points at the window's last byte.
    for (const unsigned char* at = start; at <= lastStart;) {
      std::size_t shift = 0;
      do {
        at += last_;
        shift = shift_[pairHash(at)];
      } while (shift == 0 && at <= lastStart);
      at -= shift;
      if (shift < last_) continue;
      // The pair hash is exact once the byte before the last one matches.
      if (std::memcmp(at, text_.data(), last_) == 0) return static_cast<std::size_t>(at - start);
      at += afterMismatch_;
    }
    return std::string_view::npos;
  }

 private:
  // A hash of the byte at `p` and the one before it.
  static std::size_t pairHash(const unsigned char* p) {
    return (static_cast<std::size_t>(p[0]) - (static_cast<std::size_t>(p[-1]) << 3)) & 0xff;
  }

  std::string text_;
  std::size_t last_;  // index of the needle's last byte
  std::size_t afterMismatch_ = 0;
  std::array<std::uint8_t, 256> shift_{};  // 0: pair not in the needle
};

}  // namespace veze::telemetry
