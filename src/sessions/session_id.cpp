/*
 * Makes random session ids and cuts them to a short prefix for messages.
 */
#include "sessions/session_id.h"

#include "base/crypto.h"

namespace veze::sessions {

namespace {
constexpr std::size_t kShortIdLength = 8;
}  // namespace

std::string newSessionID() { return crypto::uuidV4(); }

std::string shortID(std::string_view id) { return std::string(id.substr(0, kShortIdLength)); }

}  // namespace veze::sessions
