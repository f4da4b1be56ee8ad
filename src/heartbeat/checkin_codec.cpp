/*
 * Translates check-ins between structs and JSON. encodeRequest() writes the outgoing document,
 * decodeResponse() reads a successful answer with its optional policy, and httpError() makes a
 * readable error of a refused one. Decoding reads the fields first and asks the reader for an
 * error afterwards.
 */
#include <fmt/format.h>

#include "base/json_read.h"
#include "base/json_writer.h"
#include "heartbeat/checkin_codec.h"

namespace veze::heartbeat {
namespace {

// Does not look at the reader's error; the caller has to ask for it before using the policy.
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
  // The pairs hold pointers, so no string is copied. An empty value leaves its key out instead of
  // sending "".
  for (const auto& [key, value] : {std::pair{"hostname", &request.hostname},
                                   {"os", &request.os},
                                   {"arch", &request.arch},
                                   {"os_version", &request.osVersion}}) {
    if (!value->empty()) writer.key(key).string(*value);
  }
  // Zero is left out too, so the receiver sees no difference between no calls and no count.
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
    // The policy has a reader of its own, whose error must be checked separately from that of the
    // outer document.
    if (policyFields.error()) return fail(policyFields.error()->wrap("heartbeat decode"));
  }
  if (fields.error()) return fail(fields.error()->wrap("heartbeat decode"));
  // Even well-formed JSON is refused when it leaves the status empty, so a returned Response has
  // one.
  if (response.status.empty()) return fail("heartbeat: empty status in response");
  return response;
}

Error httpError(long status, std::string_view body) {
  std::string message;
  // An error body need not be JSON. Status 503 with {"error":"busy"} gives "heartbeat http 503:
  // busy", while the plain text "down" gives "heartbeat http 503: down".
  if (auto document = json::parse(body); document && document->is_object()) {
    json::FieldReader fields(*document, "heartbeat.errorBody");
    fields.string("error", message);
  }
  return Error(fmt::format("heartbeat http {}: {}", status, message.empty() ? body : message));
}

}  // namespace veze::heartbeat
