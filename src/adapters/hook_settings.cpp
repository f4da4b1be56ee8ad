/*
 * Loads a hook settings file, filters managed entries out of its lists and writes it back with a
 * backup. Adapters load a document, change it in memory with the helpers here, and pass it to
 * writeSettings. Parsing and output go through jsonutil, so these files take the same form as the
 * others.
 */
#include "adapters/hook_settings.h"

#include <algorithm>

#include "adapters/jsonutil/jsonutil.h"
#include "adapters/mcp_entry.h"
#include "platform/files.h"

namespace veze::adapters {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kHooks = "hooks";
constexpr std::string_view kParseContext = "settings.json parse";
constexpr unsigned kFileMode = 0644;
constexpr unsigned kFolderMode = 0755;

}  // namespace

Result<HookSettings> loadSettings(const std::filesystem::path& path) {
  auto text = platform::readFile(path);
  if (!text) {
    if (text.error().is(ErrorKind::kNotFound)) return HookSettings{.document = Json::object()};
    return fail(text.error());
  }
  // A zero-byte text is handled before the parser, which would refuse it as invalid JSON.
  if (text->empty()) return HookSettings{.document = Json::object(), .existed = true};
  auto document = jsonutil::parseDocument(*text);
  if (!document) return fail(document.error().wrap(kParseContext));
  return HookSettings{.document = std::move(*document), .existed = true};
}

Status writeSettings(const Json& document, const std::filesystem::path& path) {
  if (auto made = platform::makeDirs(path.parent_path(), kFolderMode); !made) return made;
  // The document is turned into text before the backup is made, so a failure here leaves both the
  // settings file and its backup alone.
  auto text = jsonutil::serialize(document);
  if (!text) return fail(text.error());
  // A file that cannot be read, such as one not yet created, gets no backup. Each write replaces
  // the last backup, so after two installs it holds the result of the first and not the user's
  // starting file.
  if (auto previous = platform::readFile(path)) {
    std::filesystem::path backup = path;
    backup += std::string(kBackupSuffix);
    (void)platform::replaceUserFile(backup, *previous, kFileMode);  // a missed backup must not block the edit
  }
  return platform::replaceUserFile(path, *text, kFileMode);
}

Json withoutManaged(const Json* value) {
  Json kept = Json::array();
  if (value == nullptr || !value->is_array()) return kept;
  for (const Json& element : *value) {
    if (!isManaged(element)) kept.push_back(element);
  }
  return kept;
}

Json hooksObject(const Json& document) {
  auto hooks = document.find(kHooks);
  if (hooks != document.end() && hooks->is_object()) return *hooks;
  return Json::object();
}

void removeManagedHooks(Json& document, std::span<const std::string_view> keys) {
  auto hooks = document.find(kHooks);
  if (hooks == document.end() || !hooks->is_object()) return;
  for (std::string_view key : keys) {
    auto list = hooks->find(key);
    if (list == hooks->end() || !list->is_array()) continue;
    Json kept = withoutManaged(&*list);
    // A list that was already empty is removed as well.
    if (kept.empty()) {
      hooks->erase(hooks->find(key));
    } else {
      *list = std::move(kept);
    }
  }
  if (hooks->empty()) document.erase(hooks);
}

}  // namespace veze::adapters
