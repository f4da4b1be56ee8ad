// A fixed text searched for in many lines: the cheap test that keeps most
// lines of a log away from the JSON parser. Boyer-Moore-Horspool skips
// ahead by the needle's length where a plain find stops at every quote.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

namespace veze::telemetry {

class Needle {
 public:
  explicit Needle(std::string_view text) : text_(text), searcher_(text_.begin(), text_.end()) {}
  Needle(const Needle&) = delete;
  Needle& operator=(const Needle&) = delete;

  bool foundIn(std::string_view haystack) const { return findIn(haystack) != std::string_view::npos; }
  // Where the needle first starts in `haystack`, or npos.
  std::size_t findIn(std::string_view haystack) const {
    auto at = std::search(haystack.begin(), haystack.end(), searcher_);
    return at == haystack.end() ? std::string_view::npos : static_cast<std::size_t>(at - haystack.begin());
  }

 private:
  const std::string text_;
  const std::boyer_moore_horspool_searcher<std::string::const_iterator> searcher_;
};

}  // namespace veze::telemetry
