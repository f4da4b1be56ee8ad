#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veze {

std::string hexEncode(std::string_view bytes);  // lower case
// Decodes hex of either case; nullopt on odd length or a non-hex character.
std::optional<std::string> hexDecode(std::string_view hex);
std::string base64Encode(std::string_view bytes);
// Standard alphabet with padding; line breaks are skipped, anything else
// outside the alphabet gives nullopt.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace veze
