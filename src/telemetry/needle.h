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

  bool foundIn(std::string_view haystack) const {
    return std::search(haystack.begin(), haystack.end(), searcher_) != haystack.end();
  }

 private:
  const std::string text_;
  const std::boyer_moore_horspool_searcher<std::string::const_iterator> searcher_;
};

}  // namespace veze::telemetry
