/*
 * Checks how a 401 reply is turned into the text a user sees, with a table of bodies and the exact
 * message wanted for each.
 */
#include "sessions/engine_error.h"

#include <gtest/gtest.h>

#include <string>

namespace veze::sessions {
namespace {

// Neither the status nor the body appears in this message, unlike in the quoted form.
constexpr std::string_view kAuthFailed =
    "session started (3f1c9a2e) — authentication failed. The engine rejected this device's request "
    "signature; contact support to re-provision the device.";

TEST(EngineErrorMsgTest, SignatureRejectionPointsToSupportAndAnythingElseQuotesTheBody) {
  // The key matches in any case ("ERROR") and extra fields are ignored, but the value must be the
  // string hmac-mismatch inside an object. A number, an array, HTML or an empty body is quoted
  // unchanged.
  const struct {
    std::string body;
    std::string want;
  } cases[] = {
      {R"({"error":"hmac-mismatch"})", std::string(kAuthFailed)},
      {R"({"ERROR":"hmac-mismatch","detail":1})", std::string(kAuthFailed)},
      {R"({"error":"nonce-reused"})",
       R"(session started (3f1c9a2e) — engine refused (HTTP 401): {"error":"nonce-reused"})"},
      {R"({"error":7})", R"(session started (3f1c9a2e) — engine refused (HTTP 401): {"error":7})"},
      {R"(["hmac-mismatch"])",
       R"(session started (3f1c9a2e) — engine refused (HTTP 401): ["hmac-mismatch"])"},
      {"<html>\n<body>denied</body>\n</html>",
       "session started (3f1c9a2e) — engine refused (HTTP 401): <html>\n<body>denied</body>\n</html>"},
      {"", "session started (3f1c9a2e) — engine refused (HTTP 401): "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(engineErrorMsg("session started", "3f1c9a2e", 401, c.body), c.want) << c.body;
}

}  // namespace
}  // namespace veze::sessions
