// Load, filter and write of the hook settings files that the Claude Code
// and Copilot adapters share: the user's entries stay, the agent's own
// (marked managed) are replaced, and the file's previous bytes are kept
// beside it as "<file>.veze.bak".
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace veze::adapters {

inline constexpr std::string_view kBackupSuffix = ".veze.bak";
// Seconds a tool lets one hook run.
inline constexpr double kHookTimeoutSeconds = 15;

struct HookSettings {
  nlohmann::json document;
  bool existed = false;
};

// A missing file is an empty document that did not exist; a zero-byte one
// an empty document that did; invalid JSON fails with
// "settings.json parse: <parser's message>".
Result<HookSettings> loadSettings(const std::filesystem::path& path);

// Creates the folder (0755), copies the current bytes to the backup
// (best effort) and replaces the file with the document in tool-file form.
Status writeSettings(const nlohmann::json& document, const std::filesystem::path& path);

// The elements of `value` when it is a list, minus the agent's managed
// objects; an empty list for any other value.
nlohmann::json withoutManaged(const nlohmann::json* value);

// `hooks` of the document when it is an object, else a new empty object.
nlohmann::json hooksObject(const nlohmann::json& document);

// Drops the managed entries under each of `keys` from the document's
// `hooks`, deleting lists and a `hooks` object left empty. A `hooks` that
// is not an object, and keys whose value is not a list, are left alone.
void removeManagedHooks(nlohmann::json& document, std::span<const std::string_view> keys);

}  // namespace veze::adapters
