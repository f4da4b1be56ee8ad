/*
 * Loads the signer for a session, swapping only the missing-credentials message for one that tells
 * the user what to do.
 */
#include "sessions/signer.h"

#include <string>

namespace veze::sessions {

Result<transport::Signer> loadSessionSigner(std::string_view sessionId) {
  auto loaded = transport::loadSigner(sessionId);
  if (loaded) return std::move(loaded->signer);
  if (loaded.error().is(ErrorKind::kNoCredentials)) {
    return fail(std::string(kNotProvisionedMessage), ErrorKind::kNoCredentials);
  }
  return fail(loaded.error());
}

}  // namespace veze::sessions
