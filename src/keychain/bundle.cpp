/*
 * Converts the credential bundle to and from JSON; both functions must use the same key strings,
 * or a saved bundle would not read back.
 */
#include "keychain/bundle.h"

#include "base/json_read.h"
#include "base/json_writer.h"

namespace veze::keychain {

Result<std::string> encodeBundle(const Bundle& bundle) {
  json::Writer writer;
  writer.beginObject();
  writer.key("user_id").string(bundle.userId);
  writer.key("device_hash").string(bundle.deviceHash);
  writer.key("session_key_hex").string(bundle.sessionKeyHex);
  writer.key("issued_at_unix").integer(bundle.issuedAtUnix);
  writer.endObject();
  return writer.finish();
}

Result<Bundle> decodeBundle(std::string_view text) {
  auto document = json::parse(text);
  if (!document) return fail(document.error());
  json::FieldReader reader(*document, "keychain.Bundle");
  Bundle bundle;
  reader.string("user_id", bundle.userId);
  reader.string("device_hash", bundle.deviceHash);
  reader.string("session_key_hex", bundle.sessionKeyHex);
  reader.int64("issued_at_unix", bundle.issuedAtUnix);
  // The reads above return nothing that is checked; the reader keeps the error, so this one test
  // covers all four fields.
  if (reader.error()) return fail(*reader.error());
  return bundle;
}

}  // namespace veze::keychain
