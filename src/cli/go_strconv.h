// Value parsing and formatting with the exact rules and error texts of Go's
// strconv package, which the flag layer's messages are modelled on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace veze::cli {

// strconv.ParseBool: 1 t T TRUE true True 0 f F FALSE false False.
Result<bool> parseGoBool(std::string_view text);
// strconv.ParseInt(text, 0, 64): sign, 0x/0o/0b/0 prefixes, underscores
// between digits.
Result<std::int64_t> parseGoInt(std::string_view text);
// strconv.ParseFloat(text, 64): decimal and hexadecimal forms, inf, nan.
Result<double> parseGoFloat(std::string_view text);

// strconv.FormatFloat(value, 'g', -1, 64).
std::string formatGoFloat(double value);

// fmt's %q of a single byte taken as a rune, e.g. 'x' or '\x01'.
std::string quoteGoRune(unsigned char value);
// fmt's %#q: back-quoted when that needs no escapes, else %q.
std::string quoteGoBackquoted(std::string_view text);

}  // namespace veze::cli
