// Typed long flags of one command and the parser for them. Parsing, error
// texts and the help listing follow spf13/pflag, whose behaviour scripts
// and users of this tool rely on: `--name=value`, `--name value`, bare
// `--bool`, `--` ending the flags, and one-letter forms for the built-in
// -h and -v only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

namespace veze::cli {

enum class FlagType { kString, kBool, kInt, kFloat64 };

struct Flag {
  std::string name;
  char shorthand = '\0';  // '\0' when the flag has no one-letter form
  FlagType type = FlagType::kString;
  std::string usage;
  std::string defaultText;  // the default as the help listing shows it
  std::variant<std::string, bool, std::int64_t, double> value;
  bool changed = false;  // set on the command line
};

class FlagSet {
 public:
  void addString(std::string name, std::string defaultValue, std::string usage);
  void addBool(std::string name, std::string usage, char shorthand = '\0');
  void addInt(std::string name, std::int64_t defaultValue, std::string usage);
  void addFloat64(std::string name, double defaultValue, std::string usage);

  // Values after parsing. Asking for an undeclared flag, or with the wrong
  // type, is a programming error and aborts.
  const std::string& getString(std::string_view name) const;
  bool getBool(std::string_view name) const;
  std::int64_t getInt64(std::string_view name) const;
  double getFloat64(std::string_view name) const;
  bool changed(std::string_view name) const;

  const Flag* lookup(std::string_view name) const;
  const Flag* lookupShorthand(char shorthand) const;
  // Flags sorted by name, the order of the help listing and completions.
  std::vector<const Flag*> sorted() const;
  bool empty() const { return flags_.empty(); }

  // Sets the flags found in `args` and returns the positional arguments.
  // Fails with pflag's messages ("unknown flag: --x", "flag needs an
  // argument: --x", `invalid argument "v" for "--x" flag: ...`).
  Result<std::vector<std::string>> parse(std::span<const std::string> args);

  // The "Flags:" block of the help text: one line per flag, usage texts
  // aligned, non-zero defaults appended.
  std::string usages() const;

 private:
  Flag& add(Flag flag);
  Flag* find(std::string_view name);
  Flag* findShorthand(char shorthand);
  const Flag& require(std::string_view name, FlagType type) const;
  Status set(Flag& flag, std::string_view text);
  Result<std::span<const std::string>> parseLong(std::string_view arg, std::span<const std::string> rest);
  Result<std::span<const std::string>> parseShort(std::string_view arg, std::span<const std::string> rest);

  std::vector<Flag> flags_;  // registration order
};

}  // namespace veze::cli
