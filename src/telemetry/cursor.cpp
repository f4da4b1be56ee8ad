#include "telemetry/cursor.h"

#include <optional>

#include <simdjson.h>

#include "base/crypto.h"
#include "base/json_read.h"
#include "base/json_writer.h"
#include "platform/files.h"
#include "telemetry/json_fields.h"

namespace veze::telemetry {
namespace {

constexpr std::string_view kCursorDir = "telemetry-cursors";
constexpr std::string_view kNotASet = "telemetry cursor is not an object of true values";

// A long session's cursor holds thousands of ids and is read by every Stop
// hook: it is decoded straight into the set. nullopt when simdjson finds
// anything amiss; the general parser, which repairs what it can and words
// the error, then decides.
std::optional<CursorSet> fastDecode(const std::string& text) {
  simdjson::ondemand::parser parser;
  simdjson::ondemand::document doc;
  const simdjson::padded_string padded(text);
  if (parser.iterate(padded).get(doc)) return std::nullopt;
  CursorSet sent;
  bool null = false;
  if (doc.is_null().get(null) || !null) {
    simdjson::ondemand::object object;
    if (doc.get_object().get(object)) return std::nullopt;
    for (auto field : object) {
      std::string_view id;
      simdjson::ondemand::value value;
      if (field.unescaped_key().get(id) || field.value().get(value)) return std::nullopt;
      bool flag = false;
      if (value.get_bool().get(flag) && !isNull(value)) return std::nullopt;
      sent.emplace_hint(sent.end(), id);  // saved in order
    }
  }
  if (!fullyConsumed(doc)) return std::nullopt;
  return sent;
}

}  // namespace

std::filesystem::path cursorPath(const std::filesystem::path& dataDir, std::string_view key) {
  return dataDir / kCursorDir / (crypto::sha256Hex(key) + ".json");
}

Result<CursorSet> loadCursor(const std::filesystem::path& path) {
  auto text = platform::readFile(path);
  if (!text) {
    if (text.error().is(ErrorKind::kNotFound)) return CursorSet{};
    return fail(text.error());
  }
  if (text->empty()) return CursorSet{};
  if (auto decoded = fastDecode(*text)) return std::move(*decoded);
  auto document = json::parse(*text);
  if (!document) return fail(document.error());
  if (document->is_null()) return CursorSet{};
  if (!document->is_object()) return fail(std::string(kNotASet));
  CursorSet sent;
  for (const auto& [id, value] : document->items()) {
    if (!value.is_boolean() && !value.is_null()) return fail(std::string(kNotASet));
    sent.insert(id);
  }
  return sent;
}

Status saveCursor(const std::filesystem::path& path, const CursorSet& sent) {
  if (auto made = platform::makeDirs(path.parent_path(), 0700); !made) return made;
  json::Writer w;
  w.beginObject();
  for (const auto& id : sent) w.key(id).boolean(true);
  w.endObject();
  auto encoded = w.finish();
  if (!encoded) return fail(encoded.error());
  auto tmp = path;
  tmp += ".tmp";
  return platform::writeFileVia(path, tmp, *encoded, 0600);
}

}  // namespace veze::telemetry
