/*
 * Sends the check-in: a request is encoded, signed with the session key and posted to the service,
 * and the answer is decoded or turned into an error. NewPinnedClient() is the only way to build a
 * Client from parts, so one exists only after its base URL was parsed and its pinned connection
 * set up. Send() keeps no state between calls.
 */
#include "heartbeat/checkin.h"

#include "base/crypto.h"
#include "base/encoding.h"
#include "base/strings.h"
#include "transport/url.h"

namespace veze::heartbeat {
namespace {

constexpr std::chrono::seconds kTimeout{15};
constexpr std::string_view kCheckinPath = "/v1/heartbeat";
constexpr std::size_t kNonceBytes = 16;

std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string checkinSignature(std::string_view key, std::string_view timestamp, std::string_view body) {
  std::string signed_;
  // The extra byte is for the newline between timestamp and body: "1700000000" and "{}" are signed
  // as "1700000000\n{}".
  signed_.reserve(timestamp.size() + 1 + body.size());
  signed_.append(timestamp).append("\n").append(body);
  return crypto::hmacSha256Hex(key, signed_);
}

Result<std::string> NewNonce() {
  auto bytes = crypto::randomBytes(kNonceBytes);
  if (!bytes) return fail(bytes.error());
  return hexEncode(*bytes);
}

// An unparsable base URL and a failed pinned client both come back as errors, with no Client made.
Result<Client> Client::NewPinnedClient(const std::string& baseUrl, std::string deviceHash,
                                       std::string sessionKey) {
  auto url = transport::parseUrl(baseUrl);
  if (!url) return fail(url.error().wrap("heartbeat: invalid base url " + quoteGo(baseUrl)));
  auto http = transport::PinnedClient(url->hostname, kTimeout);
  if (!http) return fail(http.error());
  // A check-in every ten minutes gains nothing from a kept-alive
  // connection; holding one would keep its TLS state and socket for good.
  return Client(baseUrl, std::move(deviceHash), std::move(sessionKey), http->onOwnConnections());
}

Result<Response> Client::Send(const Request& request) const {
  auto body = encodeRequest(request);
  if (!body) return fail(body.error());
  // Taken once, because the header and the signature must carry the same text. For the same reason
  // the signature covers the very body string that is posted.
  const std::string timestamp = std::to_string(unixNow());
  const transport::HeaderFields headers = {
      {"Content-Type", "application/json"},
      {"X-Veze-Device", deviceHash_},
      {"X-Veze-Timestamp", timestamp},
      {"X-Veze-Signature", checkinSignature(sessionKey_, timestamp, *body)},
  };
  auto reply = http_.post(baseUrl_ + std::string(kCheckinPath), *body, headers);
  // A failed exchange has no status worth reading, so this comes before the range test.
  if (reply.error) return fail(*reply.error);
  if (reply.status >= 200 && reply.status <= 299) return decodeResponse(reply.body);
  return fail(httpError(reply.status, reply.body));
}

}  // namespace veze::heartbeat
