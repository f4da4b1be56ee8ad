#include "heartbeat/checkin.h"

#include <fmt/format.h>

#include "base/crypto.h"
#include "base/encoding.h"
#include "base/json_read.h"
#include "base/json_writer.h"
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

VersionPolicy decodePolicy(json::FieldReader& fields) {
  VersionPolicy policy;
  fields.string("latest", policy.latest);
  fields.string("min_supported", policy.minSupported);
  fields.string("force_below", policy.forceBelow);
  fields.int64("rollout_percent", policy.rolloutPercent);
  fields.string("channel", policy.channel);
  fields.string("reason", policy.reason);
  return policy;
}

}  // namespace

Result<std::string> encodeRequest(const Request& request) {
  json::Writer writer;
  writer.beginObject();
  writer.key("fingerprint_hash").string(request.fingerprintHash);
  writer.key("agent_version").string(request.agentVersion);
  writer.key("nonce").string(request.nonce);
  writer.key("client_ts").integer(request.clientTs);
  for (const auto& [key, value] : {std::pair{"hostname", &request.hostname},
                                   {"os", &request.os},
                                   {"arch", &request.arch},
                                   {"os_version", &request.osVersion}}) {
    if (!value->empty()) writer.key(key).string(*value);
  }
  if (request.proxiedCallCount != 0) writer.key("proxied_call_count").integer(request.proxiedCallCount);
  writer.endObject();
  return writer.finish();
}

Result<Response> decodeResponse(std::string_view body) {
  auto document = json::parse(body);
  if (!document) return fail(document.error().wrap("heartbeat decode"));
  json::FieldReader fields(*document, "heartbeat.Response");
  Response response;
  fields.string("status", response.status);
  if (const nlohmann::json* policy = fields.find("version_policy")) {
    json::FieldReader policyFields(*policy, "heartbeat.VersionPolicy");
    response.versionPolicy = decodePolicy(policyFields);
    if (policyFields.error()) return fail(policyFields.error()->wrap("heartbeat decode"));
  }
  if (fields.error()) return fail(fields.error()->wrap("heartbeat decode"));
  if (response.status.empty()) return fail("heartbeat: empty status in response");
  return response;
}

Error httpError(long status, std::string_view body) {
  std::string message;
  if (auto document = json::parse(body); document && document->is_object()) {
    json::FieldReader fields(*document, "heartbeat.errorBody");
    fields.string("error", message);
  }
  return Error(fmt::format("heartbeat http {}: {}", status, message.empty() ? body : message));
}

std::string checkinSignature(std::string_view key, std::string_view timestamp, std::string_view body) {
  std::string signed_;
  signed_.reserve(timestamp.size() + 1 + body.size());
  signed_.append(timestamp).append("\n").append(body);
  return crypto::hmacSha256Hex(key, signed_);
}

Result<std::string> NewNonce() {
  auto bytes = crypto::randomBytes(kNonceBytes);
  if (!bytes) return fail(bytes.error());
  return hexEncode(*bytes);
}

Result<Client> Client::NewPinnedClient(const std::string& baseUrl, std::string deviceHash,
                                       std::string sessionKey) {
  auto url = transport::parseUrl(baseUrl);
  if (!url) return fail(url.error().wrap("heartbeat: invalid base url " + quoteGo(baseUrl)));
  auto http = transport::PinnedClient(url->hostname, kTimeout);
  if (!http) return fail(http.error());
  return Client(baseUrl, std::move(deviceHash), std::move(sessionKey), std::move(*http));
}

Result<Response> Client::Send(const Request& request) const {
  auto body = encodeRequest(request);
  if (!body) return fail(body.error());
  const std::string timestamp = std::to_string(unixNow());
  const transport::HeaderFields headers = {
      {"Content-Type", "application/json"},
      {"X-Veze-Device", deviceHash_},
      {"X-Veze-Timestamp", timestamp},
      {"X-Veze-Signature", checkinSignature(sessionKey_, timestamp, *body)},
  };
  auto reply = http_.post(baseUrl_ + std::string(kCheckinPath), *body, headers);
  if (reply.error) return fail(*reply.error);
  if (reply.status >= 200 && reply.status <= 299) return decodeResponse(reply.body);
  return fail(httpError(reply.status, reply.body));
}

}  // namespace veze::heartbeat
