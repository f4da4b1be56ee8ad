// JSON syntax checking with the diagnostics of Go's encoding/json scanner.
//
// Users and scripts see these messages when a state or credential file is
// damaged ("invalid character 'o' in literal null (expecting 'u')",
// "unexpected end of JSON input"), so the wording and the offending byte
// must match that scanner exactly, including its nesting limit and its
// refusal of a leading byte-order mark.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veze::json {

// The message for the first syntax error in `text`, or nullopt when `text`
// is one well-formed JSON value with optional surrounding white space.
std::optional<std::string> syntaxError(std::string_view text);

}  // namespace veze::json
