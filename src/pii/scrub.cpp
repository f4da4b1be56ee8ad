#include "pii/scrub.h"

#include <re2/re2.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>

namespace veze::pii {
namespace {

// How a step treats one match: nullopt leaves the match as it is; otherwise
// the leading part of the match that stays in front of the step's marker.
using Verdict = std::optional<std::string_view>;
using Rule = Verdict (*)(std::string_view match);

Verdict replaceWhole(std::string_view) { return std::string_view{}; }

Verdict replaceIfLuhnValid(std::string_view match) {
  return luhn(stripNonDigits(match)) ? replaceWhole(match) : std::nullopt;
}

// The keyword and any space before its separator stay; the value goes.
Verdict keepKeyword(std::string_view match) { return match.substr(0, match.find_first_of("=:") + 1); }

Verdict replaceIfHighEntropy(std::string_view match) {
  return shannonEntropy(match) >= 4.0 ? replaceWhole(match) : std::nullopt;
}

struct Step {
  const char* pattern;
  std::string_view marker;
  std::int64_t ScrubCounts::*counter;
  Rule rule;
  // A pre-test skips the copying pass for text the pattern does not match.
  bool pretest;
};

// Run in this order, each over the previous step's output, so that a later
// step never sees what an earlier one replaced.
constexpr std::array kSteps = {
    Step{R"re((?s)-----BEGIN [A-Z ]*PRIVATE KEY-----.*?-----END [A-Z ]*PRIVATE KEY-----)re", "[PRIVKEY]",
         &ScrubCounts::privateKeys, replaceWhole, true},
    Step{R"re([a-zA-Z0-9._%+\-]+@[a-zA-Z0-9.\-]+\.[a-zA-Z]{2,})re", "[EMAIL]", &ScrubCounts::emails,
         replaceWhole, true},
    Step{R"re(\b\d{3}-\d{2}-\d{4}\b)re", "[SSN]", &ScrubCounts::ssns, replaceWhole, true},
    Step{R"re(\b(?:\d[ -]*?){13,19}\b)re", "[CC]", &ScrubCounts::creditCards, replaceIfLuhnValid, true},
    Step{R"re((?i)\b(?:sk_(?:live|test)_[A-Za-z0-9]{16,}|AKIA[A-Z0-9]{16}|xox[baprs]-[A-Za-z0-9-]{10,})re"
         R"re(|ghp_[A-Za-z0-9]{30,}|ghs_[A-Za-z0-9]{30,})re"
         R"re(|eyJ[A-Za-z0-9_-]{20,}\.[A-Za-z0-9_-]{20,}\.[A-Za-z0-9_-]{20,}))re",
         "[TOKEN]", &ScrubCounts::tokens, replaceWhole, true},
    Step{R"re((?i)\b(?:api[_-]?key|token|secret|password|passwd|pwd))re"
         R"re(\s*[:=]\s*['"]?([A-Za-z0-9_\-+/=]{12,})['"]?)re",
         "[TOKEN]", &ScrubCounts::tokens, keepKeyword, true},
    Step{R"re(\b[A-Za-z0-9_\-+/=]{24,}\b)re", "[TOKEN]", &ScrubCounts::tokens, replaceIfHighEntropy, false},
};

// Compiled on first use, not at start-up: commands that never scrub do not
// pay for it. Latin-1 makes every byte one character, so invalid UTF-8 is
// matched byte-wise and case folding never leaves ASCII for these patterns.
const std::array<std::unique_ptr<const RE2>, kSteps.size()>& compiledSteps() {
  static const auto compiled = [] {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    std::array<std::unique_ptr<const RE2>, kSteps.size()> patterns;
    for (std::size_t i = 0; i < kSteps.size(); ++i) {
      patterns[i] = std::make_unique<const RE2>(kSteps[i].pattern, options);
      if (!patterns[i]->ok()) std::abort();  // a constant pattern; RE2 has logged why
    }
    return patterns;
  }();
  return compiled;
}

// Replaces every non-overlapping match from left to right. Each search starts
// inside the whole text so that \b sees the byte before the start position.
// Empty matches follow the usual convention: none right after a previous
// match, and the search moves on one byte past one.
std::string replaceAll(const RE2& re, const Step& step, std::string_view text, ScrubCounts& counts) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  std::size_t searchFrom = 0;
  std::optional<std::size_t> lastMatchEnd;
  re2::StringPiece match;
  while (searchFrom <= text.size() && re.Match(text, searchFrom, text.size(), RE2::UNANCHORED, &match, 1)) {
    const std::size_t begin = static_cast<std::size_t>(match.data() - text.data());
    const std::size_t end = begin + match.size();
    const bool emptyAfterMatch = begin == end && lastMatchEnd == begin;
    lastMatchEnd = end;
    searchFrom = begin == end ? end + 1 : end;
    if (emptyAfterMatch) continue;
    const Verdict kept = step.rule(match);
    if (!kept) continue;
    out.append(text.substr(copied, begin - copied));
    out.append(*kept);
    out.append(step.marker);
    copied = end;
    ++(counts.*step.counter);
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

ScrubResult Scrub(std::string_view text) {
  ScrubResult result{std::string(text), {}};
  const auto& compiled = compiledSteps();
  for (std::size_t i = 0; i < kSteps.size(); ++i) {
    const RE2& re = *compiled[i];
    if (kSteps[i].pretest && !RE2::PartialMatch(result.text, re)) continue;
    result.text = replaceAll(re, kSteps[i], result.text, result.counts);
  }
  return result;
}

double shannonEntropy(std::string_view text) {
  if (text.empty()) return 0;
  std::array<std::size_t, 256> frequency{};
  for (const unsigned char byte : text) ++frequency[byte];
  const auto length = static_cast<double>(text.size());
  double entropy = 0;
  for (const std::size_t count : frequency) {
    if (count == 0) continue;
    const double p = static_cast<double>(count) / length;
    entropy -= p * std::log2(p);
  }
  return entropy;
}

std::string stripNonDigits(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  return digits;
}

bool luhn(std::string_view digits) {
  int sum = 0;
  bool doubled = false;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it < '0' || *it > '9') return false;
    int digit = *it - '0';
    if (doubled) {
      digit *= 2;
      if (digit > 9) digit -= 9;
    }
    sum = (sum + digit) % 10;
    doubled = !doubled;
  }
  return sum == 0;
}

}  // namespace veze::pii
