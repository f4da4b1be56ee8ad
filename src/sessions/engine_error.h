// How the session commands word an engine refusal.
#pragma once

#include <string>
#include <string_view>

namespace veze::sessions {

// "engine refused (HTTP <status>): <body>", the body as received.
std::string engineRefusedMsg(long status, std::string_view body);

// "<context> (<shortId>) — " and engineRefusedMsg, or, when the body is a
// JSON object whose "error" is "hmac-mismatch", a message saying the engine
// rejected the device's signature and pointing to support.
std::string engineErrorMsg(std::string_view context, std::string_view shortId, long status,
                           std::string_view body);

}  // namespace veze::sessions
