/*
 * Matches shell-style patterns against single names and against the file system. parse() turns a
 * component into tokens, and matches() runs those over the code points of a name, so "?" takes a
 * whole accented letter and not one of its bytes. matchesAnyEntry() works through a path component
 * by component, carrying a list of candidate paths, and reads a folder only where the component is
 * a pattern. A malformed pattern comes back from parse() as nullopt, which matchComponent() passes
 * on and matchesAnyEntry() turns into false.
 */
#include "detect/glob.h"

#include <system_error>
#include <utility>
#include <vector>

namespace veze::detect {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPatternCharacters = "*?[]";

// One code point of UTF-8 text; a byte that starts no valid sequence is
// taken alone, so any byte string can be matched.
char32_t nextCodePoint(std::string_view text, std::size_t& at) {
  // `at` must be inside the text on entry, since the lead byte is read unchecked.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  // The lead byte's high bits give the length. For the bytes C3 A9 it is 2; the mask 0x1F leaves 3
  // of the lead, and 3 * 64 + 0x29 gives 0xE9.
  int length = lead < 0x80           ? 1
               : (lead >> 5) == 0x6  ? 2
               : (lead >> 4) == 0xE  ? 3
               : (lead >> 3) == 0x1E ? 4
                                     : 1;
  // A sequence cut off by the end of the text shrinks to its lead byte, which also keeps the loop
  // below from reading past the end.
  if (at + length > text.size()) length = 1;
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      // Drops the bits gathered so far and steps over the lead byte only, so the bytes after it
      // are decoded afresh by the next call.
      length = 1;
      value = lead;
      break;
    }
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  at += length;
  return value;
}

// `literal` matters only for kLiteral, `negated` and `ranges` only for kClass.
struct Token {
  enum class Kind { kStar, kAny, kLiteral, kClass } kind;
  char32_t literal = 0;
  bool negated = false;
  std::vector<std::pair<char32_t, char32_t>> ranges{};

  bool accepts(char32_t c) const {
    switch (kind) {
      case Kind::kAny:
        return true;
      case Kind::kLiteral:
        return c == literal;
      case Kind::kClass: {
        bool inside = false;
        // Both ends belong to the range. A reversed one such as "z-a" contains nothing.
        for (auto [low, high] : ranges) inside = inside || (low <= c && c <= high);
        return inside != negated;
      }
      case Kind::kStar:
        // matches() deals with a star before it asks accepts(), so a star takes no single
        // character here.
        break;
    }
    return false;
  }
};

// A class member: an escaped or plain character; "-" and "]" must be
// escaped where they would be ambiguous.
std::optional<char32_t> classCharacter(std::string_view pattern, std::size_t& at) {
  if (at >= pattern.size() || pattern[at] == '-' || pattern[at] == ']') return std::nullopt;
  // Steps over the backslash, so an escaped "-" or "]" gets past the test above and is read as a
  // plain character.
  if (pattern[at] == '\\' && ++at >= pattern.size()) return std::nullopt;
  return nextCodePoint(pattern, at);
}

// Starts just after the "[" and leaves `at` just after the closing "]".
std::optional<Token> parseClass(std::string_view pattern, std::size_t& at) {
  Token token{.kind = Token::Kind::kClass};
  if (at < pattern.size() && pattern[at] == '^') {
    token.negated = true;
    ++at;
  }
  while (true) {
    // "]" closes the class only once it has a member. In "[]" it falls through to
    // classCharacter(), which refuses it, and the pattern is malformed.
    if (at < pattern.size() && pattern[at] == ']' && !token.ranges.empty()) {
      ++at;
      return token;
    }
    auto low = classCharacter(pattern, at);
    if (!low) return std::nullopt;
    // A single character is a range of one: "[a-z0]" gives a to z and 0 to 0. In "[a-]" the upper
    // end is missing, so the class is refused.
    char32_t high = *low;
    if (at < pattern.size() && pattern[at] == '-') {
      ++at;
      auto end = classCharacter(pattern, at);
      if (!end) return std::nullopt;
      high = *end;
    }
    token.ranges.emplace_back(*low, high);
  }
}

std::optional<std::vector<Token>> parse(std::string_view pattern) {
  std::vector<Token> tokens;
  std::size_t at = 0;
  while (at < pattern.size()) {
    char c = pattern[at];
    if (c == '*') {
      ++at;
      tokens.push_back({.kind = Token::Kind::kStar});
    } else if (c == '?') {
      ++at;
      tokens.push_back({.kind = Token::Kind::kAny});
    } else if (c == '[') {
      ++at;
      auto token = parseClass(pattern, at);
      if (!token) return std::nullopt;
      tokens.push_back(std::move(*token));
    } else {
      // Any other character stands for itself, including a "]" that closes nothing.
      if (c == '\\' && ++at >= pattern.size()) return std::nullopt;
      tokens.push_back({.kind = Token::Kind::kLiteral, .literal = nextCodePoint(pattern, at)});
    }
  }
  return tokens;
}

// Backtracking over the last star only: a later star subsumes every
// earlier choice, so matching stays linear in practice.
bool matches(const std::vector<Token>& tokens, std::string_view name) {
  std::vector<char32_t> text;
  for (std::size_t at = 0; at < name.size();) text.push_back(nextCodePoint(name, at));
  std::size_t t = 0, n = 0;
  std::optional<std::pair<std::size_t, std::size_t>> resume;
  while (n < text.size()) {
    if (t < tokens.size() && tokens[t].kind == Token::Kind::kStar) {
      // The star first takes nothing; `resume` keeps the token after it and the place in the name
      // where its run ends.
      resume = std::pair{++t, n};
    } else if (t < tokens.size() && tokens[t].accepts(text[n])) {
      ++t;
      ++n;
    } else if (resume) {
      // Lets the last star take one more character and tries again. With "*ab" on "aab", "b" fails
      // on the second "a", the star then takes the first "a", and the rest matches.
      t = resume->first;
      n = ++resume->second;
    } else {
      return false;
    }
  }
  while (t < tokens.size() && tokens[t].kind == Token::Kind::kStar) ++t;
  // The name is used up here, so only trailing stars may be left over.
  return t == tokens.size();
}

std::vector<fs::path> matchingChildren(const fs::path& folder, const std::vector<Token>& tokens) {
  std::vector<fs::path> found;
  std::error_code error;
  // A relative pattern starts with an empty folder, which is listed as "." while the results keep
  // no "./" in front.
  fs::directory_iterator entries(folder.empty() ? fs::path(".") : folder, error);
  if (error) return found;
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    // Entries matched before a failure are still returned.
    if (error) break;
    fs::path name = it->path().filename();
    if (matches(tokens, name.string())) found.push_back(folder / name);
  }
  return found;
}

}  // namespace

// A backslash does not count, so a component whose only special character is an escape is used as
// a literal name.
bool hasPatternCharacters(std::string_view component) {
  return component.find_first_of(kPatternCharacters) != std::string_view::npos;
}

std::optional<bool> matchComponent(std::string_view pattern, std::string_view name) {
  auto tokens = parse(pattern);
  if (!tokens) return std::nullopt;
  return matches(*tokens, name);
}

bool matchesAnyEntry(const fs::path& pattern) {
  // Parse every component first: a malformed one anywhere spoils the
  // whole pattern, even when an earlier folder is missing.
  std::vector<std::pair<fs::path, std::optional<std::vector<Token>>>> components;
  for (const fs::path& component : pattern) {
    std::string text = component.string();
    // The root is no entry of any folder, so it is never matched as a pattern.
    bool isName = component != pattern.root_name() && component != pattern.root_directory();
    if (isName && hasPatternCharacters(text)) {
      auto tokens = parse(text);
      if (!tokens) return false;
      components.emplace_back(component, std::move(tokens));
    } else {
      components.emplace_back(component, std::nullopt);
    }
  }
  // Appending the root to the empty path gives the root itself, so absolute and relative patterns
  // share one loop.
  std::vector<fs::path> candidates{fs::path()};
  for (const auto& [component, tokens] : components) {
    std::vector<fs::path> next;
    for (const fs::path& candidate : candidates) {
      if (!tokens) {
        // Literal components are added unchecked; a missing folder shows up when it is listed or
        // in the final test.
        next.push_back(candidate / component);
        continue;
      }
      for (fs::path& child : matchingChildren(candidate, *tokens)) next.push_back(std::move(child));
    }
    candidates = std::move(next);
  }
  for (const fs::path& candidate : candidates) {
    std::error_code error;
    // Does not follow links, so a matching link counts even when its target is gone.
    if (fs::exists(fs::symlink_status(candidate, error))) return true;
  }
  return false;
}

}  // namespace veze::detect
