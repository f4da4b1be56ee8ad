// OpenCode: the MCP server in config.json, and a plugin that reports each
// model call's usage, registered in opencode.json.

#include <algorithm>

#include <nlohmann/json.hpp>

#include "adapters/hook_command.h"
#include "adapters/jsonutil/jsonutil.h"
#include "adapters/locations.h"
#include "adapters/mcp_entry.h"
#include "adapters/plugins/plugin_adapters.h"
#include "adapters/plugins/plugin_sources.h"
#include "adapters/text/user_text.h"
#include "platform/files.h"

namespace veze::adapters::plugins {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kId = "opencode";
constexpr std::string_view kMcpKey = "mcp.veze";
constexpr std::string_view kPluginList = "plugin";

struct Paths {
  fs::path mcpConfig;     // config.json
  fs::path pluginConfig;  // opencode.json
  fs::path pluginFile;    // plugins/veze/plugin.js
};

Result<Paths> paths() {
  auto home = homeDir();
  if (!home) return fail(home.error());
  fs::path root = *home / ".config" / "opencode";
  return Paths{root / "config.json", root / "opencode.json", root / "plugins" / "veze" / "plugin.js"};
}

json mcpEntry() {
  json command = json::array({kMcpCommand});
  for (std::string_view arg : kMcpArgs) command.push_back(arg);
  return {{"type", "local"}, {"command", command}, {"enabled", true}};
}

// The plugin list's non-empty strings, in order; anything else in it, or a
// member that is not a list, is dropped.
json pluginNames(const json& document) {
  json names = json::array();
  auto list = document.find(kPluginList);
  if (list == document.end() || !list->is_array()) return names;
  for (const json& item : *list) {
    if (item.is_string() && !item.get_ref<const std::string&>().empty()) names.push_back(item);
  }
  return names;
}

Status addPlugin(const fs::path& file, const std::string& plugin) {
  auto document = jsonutil::readJSON(file);
  if (!document) return fail(document.error());
  json names = pluginNames(*document);
  if (std::ranges::find(names, json(plugin)) == names.end()) {
    names.push_back(plugin);
    (*document)[kPluginList] = std::move(names);
  }
  return jsonutil::writeJSON(file, *document);
}

Status removePlugin(const fs::path& file, const std::string& plugin) {
  auto document = jsonutil::readJSON(file);
  if (!document) return fail(document.error());
  json names = pluginNames(*document);
  names.erase(std::remove(names.begin(), names.end(), json(plugin)), names.end());
  (*document)[kPluginList] = std::move(names);
  return jsonutil::writeJSON(file, *document);
}

class OpenCodeAdapter final : public Adapter {
 public:
  std::string_view ID() const override { return kId; }

  // A plugin list that cannot be read fails the install before anything
  // is written: a plugin file that OpenCode never loads would still pass
  // Verify.
  Status Install() const override {
    auto at = paths();
    if (!at) return fail(at.error());
    if (auto readable = jsonutil::readJSON(at->pluginConfig); !readable) return fail(readable.error());
    if (auto merged = jsonutil::MergeAt(at->mcpConfig, kMcpKey, mcpEntry()); !merged) return merged;
    fs::path folder = at->pluginFile.parent_path();
    if (auto made = text::makeUserFolder(folder); !made) return made;
    std::string source = openCodePluginSource(vezeBin(), !keystoreValue().empty());
    if (auto written = text::writeUserText(at->pluginFile, source); !written) return written;
    if (auto written = text::writeUserText(folder / "package.json", kOpenCodePackageJson); !written)
      return written;
    return addPlugin(at->pluginConfig, at->pluginFile.string());
  }

  // package.json and the folders stay: other plugins may share them.
  Status Uninstall() const override {
    auto at = paths();
    if (!at) return fail(at.error());
    if (auto removed = jsonutil::RemoveAt(at->mcpConfig, kMcpKey); !removed) return removed;
    (void)removePlugin(at->pluginConfig, at->pluginFile.string());  // the plugin file goes regardless
    return platform::removeFile(at->pluginFile);
  }

  Status Verify() const override {
    auto at = paths();
    if (!at) return fail(at.error());
    if (!jsonutil::HasEntry(at->mcpConfig, kMcpKey) || !platform::fileExists(at->pluginFile)) {
      return fail(notVerified());
    }
    return {};
  }
};

}  // namespace

std::unique_ptr<Adapter> openCodeAdapter() { return std::make_unique<OpenCodeAdapter>(); }

}  // namespace veze::adapters::plugins
