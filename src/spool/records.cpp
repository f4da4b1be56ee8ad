// Encoding and decoding of spool entries and counters.

#include "spool/records.h"

#include <array>
#include <bitset>
#include <optional>
#include <string>

#include <simdjson.h>

#include "base/crypto.h"
#include "base/json_fields.h"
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

// An entry with this writer's keys, read in place without building a
// document: a listing decodes every pending entry, and an engine out of
// reach leaves up to a thousand of them for each hook to list. A key this
// writer never uses, a repeated one, a null or anything the general decoder
// might read differently leaves the bytes to it and to its messages.
std::optional<Entry> decodeWrittenEntry(std::string_view bytes) {
  simdjson::ondemand::parser parser;
  std::string padded;
  padded.reserve(bytes.size() + simdjson::SIMDJSON_PADDING);
  padded.assign(bytes);
  simdjson::ondemand::document doc;
  simdjson::ondemand::object object;
  if (parser.iterate(padded.data(), padded.size(), padded.capacity()).get(doc) ||
      doc.get_object().get(object))
    return std::nullopt;

  Entry entry;
  const std::array<std::pair<std::string_view, std::string*>, 7> texts = {{
      {"id", &entry.id},
      {"kind", &entry.kind},
      {"method", &entry.method},
      {"path", &entry.path},
      {"session_id", &entry.sessionId},
      {"body_b64", &entry.bodyB64},
      {"last_error", &entry.lastError},
  }};
  const std::array<std::pair<std::string_view, Timestamp*>, 2> times = {{
      {"created_at", &entry.createdAt},
      {"last_attempt_at", &entry.lastAttemptAt},
  }};
  // One flag per key, the texts' first, then the times', then "attempts".
  std::bitset<texts.size() + times.size() + 1> seen;
  const auto firstSight = [&seen](std::size_t field) {
    if (seen.test(field)) return false;
    seen.set(field);
    return true;
  };
  // A time that does not parse is the general decoder's to report.
  const auto readTime = [](simdjson::ondemand::value value, Timestamp& out) {
    std::string_view text;
    if (!json::readString(value, text)) return false;
    auto parsed = parseRfc3339(text);
    if (parsed) out = *parsed;
    return parsed.has_value();
  };
  const bool read = json::forEachMember(object, [&](std::string_view key, simdjson::ondemand::value value) {
    if (json::isNull(value)) return false;
    for (std::size_t field = 0; field < texts.size(); ++field) {
      if (key == texts[field].first)
        return firstSight(field) && json::readString(value, *texts[field].second);
    }
    for (std::size_t field = 0; field < times.size(); ++field) {
      if (key == times[field].first)
        return firstSight(texts.size() + field) && readTime(value, *times[field].second);
    }
    return key == "attempts" && firstSight(seen.size() - 1) && json::readInt64(value, entry.attempts);
  });
  if (!read || !json::fullyConsumed(doc)) return std::nullopt;
  return entry;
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
  if (auto entry = decodeWrittenEntry(bytes)) return std::move(*entry);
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
