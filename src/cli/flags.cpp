/*
 * Declares, parses and prints the flags of a command. The add methods append typed entries to one
 * vector, and each entry's variant holds the default until parsing replaces it. parse walks the
 * arguments, collects positionals and hands flags to parseLong or parseShort, which return what is
 * left of the arguments after taking any value they need. Both store through set, which converts
 * the text by the flag's type. Declare the flags before parsing or reading, since the getters
 * abort on an undeclared name.
 */
#include "cli/flags.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "base/strings.h"
#include "cli/go_strconv.h"

namespace veze::cli {
namespace {

// The value placeholder the help listing shows after a flag's name.
std::string_view typeName(FlagType type) {
  switch (type) {
    case FlagType::kString:
      return "string";
    case FlagType::kInt:
      return "int";
    case FlagType::kFloat64:
      return "float";
    case FlagType::kBool:
      break;
  }
  return "";
}

// Tells usages whether to leave out the "(default ...)" suffix. It compares the stored text, so it
// depends on formatGoFloat writing 0.0 as "0", just as std::to_string does for an integer 0.
bool isZeroDefault(const Flag& flag) {
  switch (flag.type) {
    case FlagType::kString:
      return flag.defaultText.empty();
    case FlagType::kBool:
      return flag.defaultText == "false";
    case FlagType::kInt:
    case FlagType::kFloat64:
      return flag.defaultText == "0";
  }
  return true;
}

// The flag whose `field` equals `key`, const or not as `flags` is.
template <typename Flags, typename Field, typename Key>
auto* findIn(Flags& flags, Field field, const Key& key) {
  // A linear search that yields the first match in registration order. The pointer refers into the
  // vector, so adding another flag may invalidate it.
  const auto it = std::ranges::find(flags, key, field);
  return it == flags.end() ? nullptr : &*it;
}

// Moves a parsed value into the flag. On a parse error the flag keeps its earlier value and the
// error is passed on.
template <typename T>
Status store(Flag& flag, Result<T> parsed) {
  if (!parsed) return fail(parsed.error());
  flag.value = *parsed;
  return {};
}

}  // namespace

// Duplicate names are not rejected here; lookups would find the entry added first. The returned
// reference holds until the next add, which may reallocate the vector.
Flag& FlagSet::add(Flag flag) {
  flags_.push_back(std::move(flag));
  return flags_.back();
}

void FlagSet::addString(std::string name, std::string defaultValue, std::string usage) {
  // Initializers run in member order, so defaultText copies the string before value moves it away.
  // Swapping the two members in Flag would break this.
  add({.name = std::move(name),
       .type = FlagType::kString,
       .usage = std::move(usage),
       .defaultText = defaultValue,
       .value = std::move(defaultValue)});
}

void FlagSet::addBool(std::string name, std::string usage, char shorthand) {
  add({.name = std::move(name),
       .shorthand = shorthand,
       .type = FlagType::kBool,
       .usage = std::move(usage),
       .defaultText = "false",
       .value = false});
}

void FlagSet::addInt(std::string name, std::int64_t defaultValue, std::string usage) {
  add({.name = std::move(name),
       .type = FlagType::kInt,
       .usage = std::move(usage),
       .defaultText = std::to_string(defaultValue),
       .value = defaultValue});
}

void FlagSet::addFloat64(std::string name, double defaultValue, std::string usage) {
  add({.name = std::move(name),
       .type = FlagType::kFloat64,
       .usage = std::move(usage),
       .defaultText = formatGoFloat(defaultValue),
       .value = defaultValue});
}

const Flag* FlagSet::lookup(std::string_view name) const { return findIn(flags_, &Flag::name, name); }
const Flag* FlagSet::lookupShorthand(char shorthand) const {
  // Flags without a short form store '\0', so searching for that character would wrongly match the
  // first of them.
  return shorthand == '\0' ? nullptr : findIn(flags_, &Flag::shorthand, shorthand);
}
Flag* FlagSet::find(std::string_view name) { return findIn(flags_, &Flag::name, name); }
Flag* FlagSet::findShorthand(char shorthand) {
  return shorthand == '\0' ? nullptr : findIn(flags_, &Flag::shorthand, shorthand);
}

// Checks the type as well as the name, so the std::get calls in the getters cannot throw.
const Flag& FlagSet::require(std::string_view name, FlagType type) const {
  const Flag* flag = lookup(name);
  if (flag == nullptr || flag->type != type) {
    std::fprintf(stderr, "flag --%.*s read with an undeclared name or type\n", static_cast<int>(name.size()),
                 name.data());
    std::abort();
  }
  return *flag;
}

const std::string& FlagSet::getString(std::string_view name) const {
  return std::get<std::string>(require(name, FlagType::kString).value);
}
bool FlagSet::getBool(std::string_view name) const {
  return std::get<bool>(require(name, FlagType::kBool).value);
}
std::int64_t FlagSet::getInt64(std::string_view name) const {
  return std::get<std::int64_t>(require(name, FlagType::kInt).value);
}
double FlagSet::getFloat64(std::string_view name) const {
  return std::get<double>(require(name, FlagType::kFloat64).value);
}
bool FlagSet::changed(std::string_view name) const {
  // Unlike the value getters, an undeclared name gives false here instead of aborting.
  const Flag* flag = lookup(name);
  return flag != nullptr && flag->changed;
}

// The pointers refer into flags_, so use the result before adding more flags.
std::vector<const Flag*> FlagSet::sorted() const {
  std::vector<const Flag*> out;
  for (const Flag& flag : flags_) out.push_back(&flag);
  std::ranges::sort(out, {}, &Flag::name);
  return out;
}

// Converts the text by the flag's type and marks the flag as changed only on success. A failed
// conversion leaves both value and mark alone.
Status FlagSet::set(Flag& flag, std::string_view text) {
  Status parsed;
  switch (flag.type) {
    case FlagType::kString:
      flag.value = std::string(text);
      break;
    case FlagType::kBool:
      parsed = store(flag, parseGoBool(text));
      break;
    case FlagType::kInt:
      parsed = store(flag, parseGoInt(text));
      break;
    case FlagType::kFloat64:
      parsed = store(flag, parseGoFloat(text));
      break;
  }
  if (!parsed) {
    // The message names both forms when there is a short one, as in "-h, --help", whichever the
    // user typed.
    const std::string display = flag.shorthand != '\0' ? fmt::format("-{}, --{}", flag.shorthand, flag.name)
                                                       : fmt::format("--{}", flag.name);
    return fail(fmt::format("invalid argument {} for {} flag: {}", quoteGo(text), quoteGo(display),
                            parsed.error().message()));
  }
  flag.changed = true;
  return {};
}

Result<std::span<const std::string>> FlagSet::parseLong(std::string_view arg,
                                                        std::span<const std::string> rest) {
  const std::string_view body = arg.substr(2);
  // parse has already dealt with a bare "--", so an empty body is just a guard. Forms such as
  // "---x" and "--=x" end here.
  if (body.empty() || body[0] == '-' || body[0] == '=') return fail(fmt::format("bad flag syntax: {}", arg));
  const std::size_t equals = body.find('=');
  // Splits at the first '=', so --goal=a=b gives the value "a=b". Without '=' the position is npos
  // and substr returns the whole body.
  const std::string_view name = body.substr(0, equals);
  Flag* flag = find(name);
  if (flag == nullptr) return fail(fmt::format("unknown flag: --{}", name));
  std::string_view value;
  if (equals != std::string_view::npos) {
    value = body.substr(equals + 1);
  } else if (flag->type == FlagType::kBool) {
    // A bool does not take the next argument: in "--telemetry false" the flag becomes true and
    // "false" stays a positional. Turning it off needs --telemetry=false.
    value = "true";
  } else if (!rest.empty()) {
    // The next argument is taken as it is, even when it starts with '-': "--goal --telemetry" sets
    // goal to "--telemetry".
    value = rest.front();
    rest = rest.subspan(1);
  } else {
    return fail(fmt::format("flag needs an argument: {}", arg));
  }
  if (auto status = set(*flag, value); !status) return fail(status.error());
  return rest;
}

Result<std::span<const std::string>> FlagSet::parseShort(std::string_view arg,
                                                         std::span<const std::string> rest) {
  std::string_view shorthands = arg.substr(1);
  // pflag skips Go test-binary flags (-test.v ...) without a word.
  if (shorthands.starts_with("test.")) return rest;
  // Walks a cluster letter by letter, so -hv sets two bools. A flag that needs a value takes the
  // rest of the cluster, or the next argument when it is the last letter.
  while (!shorthands.empty()) {
    const char letter = shorthands[0];
    Flag* flag = findShorthand(letter);
    if (flag == nullptr) {
      return fail(fmt::format("unknown shorthand flag: {} in -{}",
                              quoteGoRune(static_cast<unsigned char>(letter)), shorthands));
    }
    std::string_view value;
    std::string_view remaining = shorthands.substr(1);
    // Needs at least one character after '='. With a bare "-h=" the bool is set first, then '=' is
    // looked up as a letter and reported as unknown.
    if (shorthands.size() > 2 && shorthands[1] == '=') {
      value = shorthands.substr(2);
      remaining = {};
    } else if (flag->type == FlagType::kBool) {
      value = "true";
    } else if (shorthands.size() > 1) {
      value = shorthands.substr(1);
      remaining = {};
    } else if (!rest.empty()) {
      value = rest.front();
      rest = rest.subspan(1);
    } else {
      return fail(fmt::format("flag needs an argument: {} in -{}",
                              quoteGoRune(static_cast<unsigned char>(letter)), shorthands));
    }
    if (auto status = set(*flag, value); !status) return fail(status.error());
    shorthands = remaining;
  }
  return rest;
}

Result<std::vector<std::string>> FlagSet::parse(std::span<const std::string> args) {
  std::vector<std::string> positional;
  while (!args.empty()) {
    const std::string& arg = args.front();
    args = args.subspan(1);
    // An empty argument and a lone "-" count as positionals. Flags may follow positionals, as the
    // loop goes on.
    if (arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      positional.insert(positional.end(), args.begin(), args.end());
      break;
    }
    // The helper returns the arguments it did not consume, and the walk resumes there. If a later
    // argument fails, flags set earlier keep their new values.
    auto rest = arg[1] == '-' ? parseLong(arg, args) : parseShort(arg, args);
    if (!rest) return fail(rest.error());
    args = *rest;
  }
  return positional;
}

// Works in two passes, because the usage column depends on the longest head. With a widest head of
// 23 characters, one of 22 gets 23 - 22 + 3 = 4 spaces.
std::string FlagSet::usages() const {
  struct Line {
    std::string head;
    std::string usage;
  };
  std::vector<Line> lines;
  std::size_t widest = 0;
  for (const Flag* flag : sorted()) {
    Line line;
    // The six leading spaces of the second form match the width of "  -h, ", which lines up the
    // long names.
    line.head = flag->shorthand != '\0' ? fmt::format("  -{}, --{}", flag->shorthand, flag->name)
                                        : fmt::format("      --{}", flag->name);
    if (const auto type = typeName(flag->type); !type.empty()) line.head += fmt::format(" {}", type);
    line.usage = flag->usage;
    if (!isZeroDefault(*flag)) {
      line.usage += flag->type == FlagType::kString ? fmt::format(" (default {})", quoteGo(flag->defaultText))
                                                    : fmt::format(" (default {})", flag->defaultText);
    }
    widest = std::max(widest, line.head.size());
    lines.push_back(std::move(line));
  }
  std::string out;
  for (const Line& line : lines) {
    out += line.head + std::string(widest - line.head.size() + 3, ' ') + line.usage + "\n";
  }
  return out;
}

}  // namespace veze::cli
