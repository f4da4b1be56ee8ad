#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veze {

std::string toLowerAscii(std::string_view text);
bool equalsIgnoreCaseAscii(std::string_view a, std::string_view b);
std::string_view trimSpace(std::string_view text);
bool startsWith(std::string_view text, std::string_view prefix);
std::vector<std::string> splitString(std::string_view text, char separator);
// Go-style %q quoting: double quotes, \" \\ \n \t \r \a \b \f \v escapes,
// \xNN for invalid UTF-8 bytes and \u/\U for non-printable runes.
std::string quoteGo(std::string_view text);
// Replaces each byte that does not start a valid UTF-8 sequence with U+FFFD
// (EF BF BD), as Go's decoders do.
std::string sanitizeUtf8(std::string_view text);

}  // namespace veze
