#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veze::pii {

// Number of replacements one Scrub call made in each category.
struct ScrubCounts {
  std::int64_t emails = 0;
  std::int64_t tokens = 0;
  std::int64_t creditCards = 0;
  std::int64_t ssns = 0;
  std::int64_t privateKeys = 0;

  bool operator==(const ScrubCounts&) const = default;
};

struct ScrubResult {
  std::string text;
  ScrubCounts counts;
};

// Replaces private-key blocks, e-mail addresses, social security numbers,
// payment-card numbers, credentials and high-entropy tokens in `text` with
// bracketed markers. Works byte-wise, so any input (also invalid UTF-8) is
// accepted; text without a match comes back unchanged. Thread-safe.
ScrubResult Scrub(std::string_view text);

// Shannon entropy of the bytes of `text` in bits per byte; 0 for "".
double shannonEntropy(std::string_view text);

// The ASCII digits of `text` in order.
std::string stripNonDigits(std::string_view text);

// Luhn check over a string of ASCII digits; false if any byte is not a digit.
bool luhn(std::string_view digits);

}  // namespace veze::pii
