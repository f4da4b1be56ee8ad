// Session ids: how new ones are made and how messages abbreviate them.
#pragma once

#include <string>
#include <string_view>

namespace veze::sessions {

// A random version-4 UUID in its 36-character lower-case hyphenated form.
std::string newSessionID();

// The first 8 bytes of `id`, or all of it when shorter: the form messages
// show in parentheses.
std::string shortID(std::string_view id);

}  // namespace veze::sessions
