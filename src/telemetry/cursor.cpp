#include "telemetry/cursor.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <simdjson.h>

#include "base/crypto.h"
#include "base/json_fields.h"
#include "base/json_read.h"
#include "base/json_writer.h"
#include "platform/files.h"
#include "platform/input_file.h"

namespace veze::telemetry {
namespace {

constexpr std::string_view kCursorDir = "telemetry-cursors";
constexpr std::string_view kNotASet = "telemetry cursor is not an object of true values";
// Most cursors fit; a larger one is read on in doubling steps.
constexpr std::size_t kFirstRead = 64 * 1024;

// The whole file with the padding simdjson reads past a document's end, in
// one buffer: a long session's cursor is not copied again to be parsed.
Result<std::string> readPadded(const std::filesystem::path& path) {
  auto file = platform::InputFile::open(path);
  if (!file) return fail(file.error());
  std::string text;
  for (std::size_t want = kFirstRead;; want = text.size()) {
    const std::size_t have = text.size();
    Result<std::size_t> got = 0;
    text.resize_and_overwrite(have + want + simdjson::SIMDJSON_PADDING, [&](char* bytes, std::size_t) {
      got = file->read({bytes + have, want});
      return have + got.value_or(0);
    });
    if (!got) return fail(got.error());
    if (*got < want) return text;
  }
}

// Where the key of `field` is in `text` when it holds no escape, as the
// writer leaves nearly every id; nullopt otherwise.
std::optional<std::string_view> plainKey(simdjson::ondemand::field& field, std::string_view text) {
  const char* start = field.key().raw();
  const auto rest = static_cast<std::size_t>(text.data() + text.size() - start);
  const auto* quote = static_cast<const char*>(std::memchr(start, '"', rest));
  if (quote == nullptr || std::memchr(start, '\\', quote - start) != nullptr) return std::nullopt;
  return std::string_view(start, quote);
}

// Escapes and raw control characters are another writer's, or no JSON at
// all. Without an early exit the loop vectorises, which over a cursor of
// thousands of ids matters more than stopping early.
bool holdsEscapeOrControl(std::string_view text) {
  unsigned char seen = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    seen |= static_cast<unsigned char>((byte < 0x20) | (byte == '\\'));
  }
  return seen != 0;
}

}  // namespace

// The shape saveCursor writes, {"id":true,...} in ascending order with no
// escape, read by a scan: it is what nearly every Stop hook meets, and
// where only a few turns were appended a parser's cost for each member is
// most of the hook's work. False on anything else, which the parsers read.
bool CursorSet::decodeSaved(std::string_view text) {
  constexpr std::string_view kMemberEnd = "\":true";
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') return false;
  if (holdsEscapeOrControl(text) || !simdjson::validate_utf8(text.data(), text.size())) return false;
  std::vector<std::string_view> ids;
  // Room for the most members the text can hold, taken once: growing by
  // doubling would touch twice the memory, and a fresh page costs a fault
  // that weighs more than the scan. Pages never written are never touched.
  constexpr std::size_t kShortestMember = std::string_view(R"("":true,)").size();
  ids.reserve(text.size() / kShortestMember + 1);
  for (std::string_view rest = text.substr(1, text.size() - 2); !rest.empty();) {
    if (rest.front() != '"') return false;
    const std::size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) return false;
    const std::string_view id = rest.substr(1, close - 1);
    if (!ids.empty() && ids.back() >= id) return false;
    if (!rest.substr(close).starts_with(kMemberEnd)) return false;
    ids.push_back(id);
    rest.remove_prefix(close + kMemberEnd.size());
    if (rest.empty()) break;
    if (rest.size() < 2 || rest.front() != ',') return false;
    rest.remove_prefix(1);
  }
  ids_ = std::move(ids);
  return true;
}

// False when simdjson finds anything amiss; the general parser, which
// repairs what it can and words the error, then decides. Plain ids are
// views into `text`, which the set already holds.
bool CursorSet::decodeFast(const std::string& text, std::vector<std::string>& escaped) {
  simdjson::ondemand::parser parser;
  simdjson::ondemand::document doc;
  if (parser.iterate(simdjson::padded_string_view(text.data(), text.size(), text.capacity())).get(doc))
    return false;
  bool null = false;
  if (doc.is_null().get(null) || !null) {
    simdjson::ondemand::object object;
    if (doc.get_object().get(object)) return false;
    for (auto member : object) {
      simdjson::ondemand::field field;
      if (std::move(member).get(field)) return false;
      if (auto id = plainKey(field, text)) {
        ids_.push_back(*id);
      } else {
        std::string_view unescaped;
        if (field.unescaped_key().get(unescaped)) return false;
        escaped.emplace_back(unescaped);
      }
      simdjson::ondemand::value value = field.value();
      bool flag = false;
      if (value.get_bool().get(flag) && !json::isNull(value)) return false;
    }
  }
  return json::fullyConsumed(doc);
}

void CursorSet::putInOrder() {
  // Saved files are in order already; anything else is put in order once.
  if (std::ranges::adjacent_find(ids_, std::ranges::greater_equal{}) == ids_.end()) return;
  std::ranges::sort(ids_);
  const auto repeated = std::ranges::unique(ids_);
  ids_.erase(repeated.begin(), repeated.end());
}

CursorSet::CursorSet(std::initializer_list<std::string_view> ids) {
  for (const auto id : ids) insert(id);
}

CursorSet::CursorSet(const CursorSet& other) { *this = other; }

CursorSet& CursorSet::operator=(const CursorSet& other) {
  if (this == &other) return *this;
  CursorSet copy;
  std::size_t total = 0;
  for (const auto id : other) total += id.size();
  std::string& text = copy.texts_.emplace_back();
  text.reserve(total);  // no reallocation below: the views stay valid
  copy.ids_.reserve(other.size());
  for (const auto id : other) {
    copy.ids_.emplace_back(text.data() + text.size(), id.size());
    text.append(id);
  }
  *this = std::move(copy);
  return *this;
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
  auto read = readPadded(path);
  if (!read) {
    if (read.error().is(ErrorKind::kNotFound)) return CursorSet{};
    return fail(read.error());
  }
  if (read->empty()) return CursorSet{};
  CursorSet fast;
  const std::string& text = fast.texts_.emplace_back(std::move(*read));
  if (fast.decodeSaved(text)) return fast;
  if (std::vector<std::string> escaped; fast.decodeFast(text, escaped)) {
    fast.putInOrder();
    for (const auto& id : escaped) fast.insert(id);
    return fast;
  }
  auto document = json::parse(text);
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
