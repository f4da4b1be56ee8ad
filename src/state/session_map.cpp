/*
 * Maps a tool's own session id to a UUID that stays the same across runs, kept as a JSON file.
 * Loading builds the map from that file, and each newly minted UUID rewrites the file at once. One
 * mutex guards both the path and the bindings, and the public methods take it before touching
 * either.
 */
#include "state/session_map.h"

#include <mutex>

#include "base/crypto.h"
#include "base/json_read.h"
#include "base/json_writer.h"
#include "platform/files.h"
#include "state/data_dir.h"

namespace veze::state {
namespace {

constexpr std::string_view kMapFile = "sessionmap.json";

Result<std::string> encode(const std::map<std::string, std::string>& bindings) {
  json::Writer writer;
  writer.beginObject().key("bindings").beginObject();
  // The map iterates in key order, so equal bindings encode to the same text.
  for (const auto& [key, uuid] : bindings) writer.key(key).string(uuid);
  writer.endObject().endObject();
  return writer.finish();
}

Result<std::map<std::string, std::string>> decode(std::string_view text) {
  auto document = json::parse(text);
  if (!document) return fail(document.error());
  json::FieldReader reader(*document, "state.SessionMap");
  nlohmann::json found;
  bool present = reader.stringMap("bindings", found);
  if (reader.error()) return fail(*reader.error());
  std::map<std::string, std::string> bindings;
  // Without a "bindings" key the result is an empty map, not an error.
  if (present) {
    for (const auto& [key, uuid] : found.items()) bindings.emplace(key, uuid.get<std::string>());
  }
  return bindings;
}

}  // namespace

SessionMap::SessionMap(std::filesystem::path path, std::map<std::string, std::string> bindings)
    : path_(std::move(path)), bindings_(std::move(bindings)) {}

SessionMap::SessionMap(SessionMap&& other) noexcept {
  // Only the source is locked: no other thread can reach the object being built, which gets its
  // own new mutex.
  std::unique_lock lock(other.mutex_);
  path_ = std::move(other.path_);
  bindings_ = std::move(other.bindings_);
}

SessionMap& SessionMap::operator=(SessionMap&& other) noexcept {
  if (this != &other) {
    // Takes both mutexes without risk of deadlock when two threads assign in opposite directions.
    // The self-check above is needed because one mutex must not be locked twice.
    std::scoped_lock lock(mutex_, other.mutex_);
    path_ = std::move(other.path_);
    bindings_ = std::move(other.bindings_);
  }
  return *this;
}

std::string SessionMap::GetOrMint(std::string_view tool, std::string_view nativeId) {
  std::string key = std::string(tool) + ":" + std::string(nativeId);
  // Held from the lookup through the save, so two threads asking for the same new key get one
  // UUID.
  std::unique_lock lock(mutex_);
  if (auto found = bindings_.find(key); found != bindings_.end()) return found->second;
  std::string uuid = crypto::uuidV4();
  bindings_.emplace(std::move(key), uuid);
  (void)saveLocked();  // the binding still holds for this process
  return uuid;
}

Status SessionMap::Save() {
  std::unique_lock lock(mutex_);
  return saveLocked();
}

Status SessionMap::saveLocked() {
  // Expects the caller to hold mutex_. An empty path falls back to the default file and is
  // remembered.
  if (path_.empty()) path_ = Dir() / kMapFile;
  // A bare file name has an empty parent, so there is no directory to create.
  if (auto dir = path_.parent_path(); !dir.empty()) {
    if (auto made = platform::makeDirs(dir, 0700); !made) return made;
  }
  auto encoded = encode(bindings_);
  if (!encoded) return fail(encoded.error());
  // Replaced whole: a torn map would split tool sessions for good.
  return platform::writeFileAtomic(path_, *encoded, 0600);
}

Status SessionMap::Clear() {
  std::unique_lock lock(mutex_);
  return platform::removeFile(Dir() / kMapFile);
}

std::map<std::string, std::string> SessionMap::bindings() const {
  std::unique_lock lock(mutex_);
  return bindings_;
}

std::filesystem::path SessionMap::path() const {
  std::unique_lock lock(mutex_);
  return path_;
}

Result<SessionMap> LoadSessionMap() { return LoadSessionMapAt(Dir()); }

Result<SessionMap> LoadSessionMapAt(const std::filesystem::path& dir) {
  std::filesystem::path file = dir / kMapFile;
  auto content = platform::readFile(file);
  if (!content) {
    // A missing file gives an empty map that already knows its path, so the first mint creates the
    // file. Other read errors and undecodable content fail instead of passing as empty.
    if (content.error().is(ErrorKind::kNotFound)) return SessionMap(file, {});
    return fail(content.error());
  }
  auto bindings = decode(*content);
  if (!bindings) return fail(bindings.error());
  return SessionMap(file, std::move(*bindings));
}

}  // namespace veze::state
