// The signer a session command sends with, and what it tells the user when
// the device holds no credentials.
#pragma once

#include <string_view>

#include "base/error.h"
#include "transport/client.h"

namespace veze::sessions {

// The keystore's own words, then what to do about it.
inline constexpr std::string_view kNotProvisionedMessage =
    "no credential bundle stored\n"
    "this device is not provisioned yet: sign in to provision it, or contact support";

// transport::loadSigner for `sessionId`. A missing bundle gives
// kNotProvisionedMessage (kind kNoCredentials kept); other failures come
// back unchanged.
Result<transport::Signer> loadSessionSigner(std::string_view sessionId);

}  // namespace veze::sessions
