// Encoding and decoding of spool entries and counters.

#include "spool/records.h"

#include <string>

#include "base/crypto.h"
#include "base/json_read.h"
#include "base/json_writer.h"
#include "base/strings.h"

namespace veze::spool {
namespace {

// Parses a record document; anything but an object is not a record.
Result<nlohmann::json> parseObject(std::string_view bytes, std::string_view record) {
  auto document = json::parse(bytes);
  if (!document) return fail(document.error());
  if (!document->is_object()) return fail(std::string(record) + ": not a JSON object");
  return document;
}

}  // namespace

std::string entryID(std::string_view kind, std::string_view method, std::string_view path,
                    std::string_view sessionId, std::string_view body) {
  std::string material;
  material.reserve(kind.size() + method.size() + path.size() + sessionId.size() + body.size() + 4);
  for (std::string_view part : {kind, method, path, sessionId}) {
    material.append(part);
    material.push_back('\0');
  }
  material.append(body);
  return crypto::sha256Hex(material);
}

Result<std::string> encodeEntry(const Entry& entry) {
  json::Writer writer;
  writer.beginObject()
      .key("id")
      .string(entry.id)
      .key("kind")
      .string(entry.kind)
      .key("method")
      .string(entry.method)
      .key("path")
      .string(entry.path)
      .key("session_id")
      .string(entry.sessionId)
      .key("body_b64")
      .string(entry.bodyB64)
      .key("created_at")
      .string(formatRfc3339Nano(entry.createdAt))
      .key("attempts")
      .integer(entry.attempts)
      .key("last_attempt_at")
      .string(formatRfc3339Nano(entry.lastAttemptAt));
  if (!entry.lastError.empty()) writer.key("last_error").string(entry.lastError);
  writer.endObject();
  return writer.finish();
}

Result<Entry> decodeEntry(std::string_view bytes) {
  auto document = parseObject(bytes, "spool entry");
  if (!document) return fail(document.error());
  json::FieldReader reader(*document, "Entry");
  Entry entry;
  reader.string("id", entry.id);
  reader.string("kind", entry.kind);
  reader.string("method", entry.method);
  reader.string("path", entry.path);
  reader.string("session_id", entry.sessionId);
  reader.string("body_b64", entry.bodyB64);
  reader.int64("attempts", entry.attempts);
  reader.string("last_error", entry.lastError);
  reader.time("created_at", entry.createdAt);
  reader.time("last_attempt_at", entry.lastAttemptAt);
  if (reader.error()) return fail(*reader.error());
  return entry;
}

Result<std::string> encodeCounters(const RuntimeCounters& counters) {
  json::Writer writer;
  writer.beginObject()
      .key("updated_at")
      .string(formatRfc3339Nano(counters.updatedAt))
      .key("enqueued")
      .integer(counters.enqueued)
      .key("delivered")
      .integer(counters.delivered)
      .key("failed")
      .integer(counters.failed)
      .endObject();
  return writer.finish();
}

Result<RuntimeCounters> decodeCounters(std::string_view bytes) {
  auto document = parseObject(bytes, "spool counters");
  if (!document) return fail(document.error());
  json::FieldReader reader(*document, "RuntimeCounters");
  RuntimeCounters counters;
  reader.int64("enqueued", counters.enqueued);
  reader.int64("delivered", counters.delivered);
  reader.int64("failed", counters.failed);
  reader.time("updated_at", counters.updatedAt);
  if (reader.error()) return fail(*reader.error());
  return counters;
}

}  // namespace veze::spool
