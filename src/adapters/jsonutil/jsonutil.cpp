/*
 * Edits single members in JSON files, addressed by dotted keys. The file operations read and parse
 * a document, pass it to the in-memory functions mergeInto, hasIn or removeFrom, and write the
 * result through serialize and replaceUserFile. The in-memory functions split keys with splitKey,
 * so they agree on what a key means. The document root must be an object, which parseDocument
 * ensures for text read from a file.
 */
#include "adapters/jsonutil/jsonutil.h"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/json_read.h"
#include "base/json_writer.h"
#include "base/strings.h"
#include "platform/files.h"

namespace veze::adapters::jsonutil {
namespace {

using Json = nlohmann::json;

constexpr unsigned kFileMode = 0644;
constexpr unsigned kFolderMode = 0755;

struct KeyPath {
  std::vector<std::string> containers;
  std::string member;
};

// The last segment becomes the member and the rest the containers: "claude.mcpServers.veze" gives
// {claude, mcpServers} and "veze", and a key without a dot gives no containers. The split must
// yield at least one segment, since back() on an empty vector is undefined.
KeyPath splitKey(std::string_view dottedKey) {
  std::vector<std::string> segments = splitString(dottedKey, '.');
  std::string member = std::move(segments.back());
  segments.pop_back();
  return KeyPath{.containers = std::move(segments), .member = std::move(member)};
}

// The innermost container of `key`, or null when a container is missing
// or is not an object.
template <typename Document>
Document* findContainer(Document& document, const KeyPath& key) {
  // With no containers the loop does not run and the document itself is returned.
  Document* current = &document;
  for (const std::string& segment : key.containers) {
    auto next = current->find(segment);
    if (next == current->end() || !next->is_object()) return nullptr;
    current = &*next;
  }
  return current;
}

// Reads a file that must exist; kNotFound tells the caller it does not.
Result<Json> readDocument(const std::filesystem::path& path) {
  auto text = platform::readFile(path);
  if (!text) return fail(text.error());
  return parseDocument(*text);
}

// Does not create the folder, so callers need one that exists: writeJSON makes it first, and
// RemoveAt has just read a file from it.
Status replaceWith(const std::filesystem::path& path, const Json& document) {
  auto text = serialize(document);
  if (!text) return fail(text.error());
  return platform::replaceUserFile(path, *text, kFileMode);
}

}  // namespace

Result<Json> parseDocument(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return fail(parsed.error());
  // Null has to be tested before the object check, which would refuse it.
  if (parsed->is_null()) return Json::object();
  if (!parsed->is_object()) {
    // The doubled braces are fmt's escape, so the message ends in "interface {}".
    return fail(fmt::format("json: cannot unmarshal {} into Go value of type map[string]interface {{}}",
                            json::kindName(*parsed)));
  }
  return json::numbersAsDoubles(std::move(*parsed));
}

Result<std::string> serialize(const Json& document) { return json::encode(document, json::Style::kIndented); }

Result<Json> readJSON(const std::filesystem::path& path) {
  auto text = platform::readFile(path);
  if (!text) {
    if (text.error().is(ErrorKind::kNotFound)) return Json::object();
    return fail(text.error());
  }
  if (text->empty()) return Json::object();
  return parseDocument(*text);
}

Status writeJSON(const std::filesystem::path& path, const Json& document) {
  if (auto made = platform::makeDirs(path.parent_path(), kFolderMode); !made) return made;
  return replaceWith(path, document);
}

Status mergeInto(Json& document, std::string_view dottedKey, const Json& object) {
  const KeyPath key = splitKey(dottedKey);
  // Checked before anything is created, so a refusal leaves no empty
  // containers behind.
  const Json* probe = &document;
  // Holds the path walked so far, for the message. If mcpServers in "claude.mcpServers.veze" is a
  // string, the error reads "cannot set claude.mcpServers.veze: claude.mcpServers is not an
  // object".
  std::string walked;
  for (const std::string& segment : key.containers) {
    walked += walked.empty() ? segment : "." + segment;
    auto next = probe->find(segment);
    // A null container holds nothing to lose; it becomes an object.
    if (next == probe->end() || next->is_null()) break;
    if (!next->is_object()) return fail(fmt::format("cannot set {}: {} is not an object", dottedKey, walked));
    probe = &*next;
  }
  Json* current = &document;
  for (const std::string& segment : key.containers) {
    // operator[] adds a missing member as null, so the one null test below covers both missing and
    // null containers. The first pass has ruled out other kinds.
    Json& next = (*current)[segment];
    if (next.is_null()) next = Json::object();
    current = &next;
  }
  (*current)[key.member] = object;
  return {};
}

bool hasIn(const Json& document, std::string_view dottedKey) {
  const KeyPath key = splitKey(dottedKey);
  const Json* container = findContainer(document, key);
  return container != nullptr && container->contains(key.member);
}

bool removeFrom(Json& document, std::string_view dottedKey) {
  const KeyPath key = splitKey(dottedKey);
  Json* container = findContainer(document, key);
  if (container == nullptr) return false;
  // Erasing an absent key does nothing, so true means that the container was found, not that a
  // member was removed. RemoveAt then writes the file back even if nothing changed.
  container->erase(key.member);
  return true;
}

Status MergeAt(const std::filesystem::path& path, std::string_view dottedKey, const Json& object) {
  auto document = readDocument(path);
  if (!document) {
    // Only a missing file may start from an empty object. Doing so after a read or parse error
    // would replace the user's file with one holding just this entry.
    if (!document.error().is(ErrorKind::kNotFound)) return fail(document.error());
    document = Json::object();
  }
  if (auto merged = mergeInto(*document, dottedKey, object); !merged)
    return fail(merged.error().wrap(path.string()));
  auto text = serialize(*document);
  if (!text) return fail(text.error());
  (void)platform::makeDirs(path.parent_path(), kFolderMode);  // the write reports what matters
  return platform::replaceUserFile(path, *text, kFileMode);
}

bool HasEntry(const std::filesystem::path& path, std::string_view dottedKey) {
  auto document = readDocument(path);
  return document && hasIn(*document, dottedKey);
}

Status RemoveAt(const std::filesystem::path& path, std::string_view dottedKey) {
  auto document = readDocument(path);
  if (!document) {
    if (document.error().is(ErrorKind::kNotFound)) return {};
    return fail(document.error());
  }
  // Nothing was changed, so the file is left unwritten with its own formatting.
  if (!removeFrom(*document, dottedKey)) return {};
  return replaceWith(path, *document);
}

}  // namespace veze::adapters::jsonutil
