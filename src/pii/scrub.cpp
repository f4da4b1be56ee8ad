#include "pii/scrub.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <mutex>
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

constexpr std::size_t kLongRunMinimum = 24;

Verdict replaceIfHighEntropy(std::string_view match) {
  return shannonEntropy(match) >= 4.0 ? replaceWhole(match) : std::nullopt;
}

// What any match of a step's pattern must contain, checked before the
// pattern is compiled or run: most hook text holds no personal data, and
// compiling every pattern costs a hook more than the rest of its scrubbing.
using Precondition = bool (*)(std::string_view text);

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool containsIgnoringCase(std::string_view text, std::string_view lowerNeedle) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::search(text, lowerNeedle, {}, lower).begin() != text.end();
}

bool containsAnyIgnoringCase(std::string_view text, std::initializer_list<std::string_view> lowerNeedles) {
  return std::ranges::any_of(lowerNeedles,
                             [text](std::string_view n) { return containsIgnoringCase(text, n); });
}

bool mayHoldKeyBlock(std::string_view text) {
  return text.find("PRIVATE KEY-----") != std::string_view::npos;
}
bool mayHoldEmail(std::string_view text) { return text.find('@') != std::string_view::npos; }

bool mayHoldSsn(std::string_view text) {
  for (std::size_t at = text.find('-'); at != std::string_view::npos; at = text.find('-', at + 1)) {
    if (at > 0 && at + 1 < text.size() && isDigit(text[at - 1]) && isDigit(text[at + 1])) return true;
  }
  return false;
}

bool mayHoldCard(std::string_view text) { return std::ranges::count_if(text, isDigit) >= 13; }

// ASCII folding is the whole of it: under Latin-1 no byte folds to a letter
// of these prefixes other than its ASCII case partner.
bool mayHoldKnownToken(std::string_view text) {
  return containsAnyIgnoringCase(text, {"sk_live_", "sk_test_", "akia", "xox", "ghp_", "ghs_", "eyj"});
}

bool mayHoldKeywordValue(std::string_view text) {
  return text.find_first_of(":=") != std::string_view::npos &&
         containsAnyIgnoringCase(text, {"api", "token", "secret", "password", "passwd", "pwd"});
}

bool isWordByte(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c) || c == '_'; }
bool inLongRunClass(char c) { return isWordByte(c) || c == '-' || c == '+' || c == '/' || c == '='; }

// Exact, not just a filter: every word character belongs to the run's class,
// so within a maximal run the pattern's only candidate is the span from the
// run's first word boundary to its last, and the step replaces it only if it
// is long enough and of high entropy. Paths and ids are long runs too, and
// compiling this pattern's counted repeat cost a hook more than all the rest.
bool mayHoldLongRun(std::string_view text) {
  const auto boundaryAt = [text](std::size_t at) {
    const bool before = at > 0 && isWordByte(text[at - 1]);
    const bool after = at < text.size() && isWordByte(text[at]);
    return before != after;
  };
  for (std::size_t begin = 0; begin < text.size();) {
    if (!inLongRunClass(text[begin])) {
      ++begin;
      continue;
    }
    std::size_t end = begin;
    while (end < text.size() && inLongRunClass(text[end])) ++end;
    std::size_t first = begin;
    while (first < end && !boundaryAt(first)) ++first;
    std::size_t last = end;
    while (last > first && !boundaryAt(last)) --last;
    const std::string_view span = text.substr(first, last - first);
    if (span.size() >= kLongRunMinimum && replaceIfHighEntropy(span)) return true;
    begin = end;
  }
  return false;
}

struct Step {
  const char* pattern;
  Precondition mayMatch;
  std::string_view marker;
  std::int64_t ScrubCounts::*counter;
  Rule rule;
  // A pre-test skips the copying pass for text the pattern does not match.
  bool pretest;
};

// Run in this order, each over the previous step's output, so that a later
// step never sees what an earlier one replaced.
constexpr std::array kSteps = {
    Step{R"re((?s)-----BEGIN [A-Z ]*PRIVATE KEY-----.*?-----END [A-Z ]*PRIVATE KEY-----)re", mayHoldKeyBlock,
         "[PRIVKEY]", &ScrubCounts::privateKeys, replaceWhole, true},
    Step{R"re([a-zA-Z0-9._%+\-]+@[a-zA-Z0-9.\-]+\.[a-zA-Z]{2,})re", mayHoldEmail, "[EMAIL]",
         &ScrubCounts::emails, replaceWhole, true},
    Step{R"re(\b\d{3}-\d{2}-\d{4}\b)re", mayHoldSsn, "[SSN]", &ScrubCounts::ssns, replaceWhole, true},
    Step{R"re(\b(?:\d[ -]*?){13,19}\b)re", mayHoldCard, "[CC]", &ScrubCounts::creditCards, replaceIfLuhnValid,
         true},
    Step{R"re((?i)\b(?:sk_(?:live|test)_[A-Za-z0-9]{16,}|AKIA[A-Z0-9]{16}|xox[baprs]-[A-Za-z0-9-]{10,})re"
         R"re(|ghp_[A-Za-z0-9]{30,}|ghs_[A-Za-z0-9]{30,})re"
         R"re(|eyJ[A-Za-z0-9_-]{20,}\.[A-Za-z0-9_-]{20,}\.[A-Za-z0-9_-]{20,}))re",
         mayHoldKnownToken, "[TOKEN]", &ScrubCounts::tokens, replaceWhole, true},
    Step{R"re((?i)\b(?:api[_-]?key|token|secret|password|passwd|pwd))re"
         R"re(\s*[:=]\s*['"]?([A-Za-z0-9_\-+/=]{12,})['"]?)re",
         mayHoldKeywordValue, "[TOKEN]", &ScrubCounts::tokens, keepKeyword, true},
    Step{R"re(\b[A-Za-z0-9_\-+/=]{24,}\b)re", mayHoldLongRun, "[TOKEN]", &ScrubCounts::tokens,
         replaceIfHighEntropy, false},
};

// Each pattern is compiled on first use, not at start-up: commands that never
// scrub, and text that never reaches a step, do not pay for it. Latin-1
// makes every byte one character, so invalid UTF-8 is matched byte-wise and
// case folding never leaves ASCII for these patterns.
const RE2& compiledStep(std::size_t step) {
  static std::array<std::once_flag, kSteps.size()> once;
  static std::array<std::unique_ptr<const RE2>, kSteps.size()> patterns;
  std::call_once(once[step], [step] {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    patterns[step] = std::make_unique<const RE2>(kSteps[step].pattern, options);
    if (!patterns[step]->ok()) std::abort();  // a constant pattern; RE2 has logged why
  });
  return *patterns[step];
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
  for (std::size_t i = 0; i < kSteps.size(); ++i) {
    if (!kSteps[i].mayMatch(result.text)) continue;
    const RE2& re = compiledStep(i);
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
