#include "telemetry/cursor.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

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

// Where the key of `field` is in `text` when it holds no escape, as the
// writer leaves nearly every id; nullopt otherwise.
std::optional<CursorSet::Span> plainKey(simdjson::ondemand::field& field, std::string_view text) {
  const char* start = field.key().raw();
  const auto rest = static_cast<std::size_t>(text.data() + text.size() - start);
  const auto* quote = static_cast<const char*>(std::memchr(start, '"', rest));
  if (quote == nullptr || std::memchr(start, '\\', quote - start) != nullptr) return std::nullopt;
  return CursorSet::Span{.offset = static_cast<std::size_t>(start - text.data()),
                         .length = static_cast<std::size_t>(quote - start)};
}

// The set, holding `text` (taken only then) and viewing its plain ids in
// place; nullopt when simdjson finds anything amiss, and the general
// parser, which repairs what it can and words the error, then decides.
std::optional<CursorSet> fastDecode(std::string& text) {
  text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  simdjson::ondemand::parser parser;
  simdjson::ondemand::document doc;
  if (parser.iterate(simdjson::padded_string_view(text.data(), text.size(), text.capacity())).get(doc))
    return std::nullopt;
  std::vector<CursorSet::Span> plain;
  std::vector<std::string> escaped;
  bool null = false;
  if (doc.is_null().get(null) || !null) {
    simdjson::ondemand::object object;
    if (doc.get_object().get(object)) return std::nullopt;
    for (auto member : object) {
      simdjson::ondemand::field field;
      if (std::move(member).get(field)) return std::nullopt;
      if (auto span = plainKey(field, text)) {
        plain.push_back(*span);
      } else {
        std::string_view id;
        if (field.unescaped_key().get(id)) return std::nullopt;
        escaped.emplace_back(id);
      }
      simdjson::ondemand::value value = field.value();
      bool flag = false;
      if (value.get_bool().get(flag) && !isNull(value)) return std::nullopt;
    }
  }
  if (!fullyConsumed(doc)) return std::nullopt;
  auto sent = CursorSet::adopt(std::move(text), plain);
  for (const auto& id : escaped) sent.insert(id);
  return sent;
}

}  // namespace

CursorSet::CursorSet(std::initializer_list<std::string_view> ids) {
  for (const auto id : ids) insert(id);
}

CursorSet::CursorSet(const CursorSet& other) { *this = other; }

CursorSet& CursorSet::operator=(const CursorSet& other) {
  if (this == &other) return *this;
  std::string text;
  std::vector<Span> spans;
  spans.reserve(other.size());
  for (const auto id : other) {
    spans.push_back({.offset = text.size(), .length = id.size()});
    text.append(id);
  }
  *this = adopt(std::move(text), spans);
  return *this;
}

CursorSet CursorSet::adopt(std::string text, const std::vector<Span>& ids) {
  CursorSet set;
  const std::string& stored = set.texts_.emplace_back(std::move(text));
  set.ids_.reserve(ids.size());
  for (const auto& span : ids) set.ids_.push_back(std::string_view(stored).substr(span.offset, span.length));
  // Saved files are in order already; anything else is put in order once.
  if (std::ranges::adjacent_find(set.ids_, std::ranges::greater_equal{}) != set.ids_.end()) {
    std::ranges::sort(set.ids_);
    const auto repeated = std::ranges::unique(set.ids_);
    set.ids_.erase(repeated.begin(), repeated.end());
  }
  return set;
}

bool CursorSet::contains(std::string_view id) const { return std::ranges::binary_search(ids_, id); }

bool CursorSet::insert(std::string_view id) {
  const auto at = std::ranges::lower_bound(ids_, id);
  if (at != ids_.end() && *at == id) return false;
  ids_.insert(at, texts_.emplace_back(id));
  return true;
}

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
