/*
 * Connects the Copilot command-line agent through two files: an MCP server entry, edited by
 * jsonutil under a dotted key, and hook entries in settings.json, edited through the shared hook
 * settings functions. Install and Uninstall handle the MCP entry first and go on to the hooks only
 * if that succeeds, while Verify looks at the MCP entry alone. Both file paths depend on whether
 * ~/.copilot is a folder, which is tested afresh on each call.
 */
#include "adapters/copilot/copilot_adapter.h"

#include <array>
#include <system_error>

#include "adapters/hook_command.h"
#include "adapters/hook_settings.h"
#include "adapters/jsonutil/jsonutil.h"
#include "adapters/locations.h"
#include "adapters/mcp_entry.h"

namespace veze::adapters::copilot {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kMcpContext = "copilot mcp";

struct CopilotHook {
  std::string_view key;    // Copilot's hook name
  std::string_view event;  // the event passed to emit and the VS Code name
  bool telemetry;          // a telemetry entry comes first
  bool eventLine;          // the event's own emit entry
};

// The file is keyed by the first name, while the second goes into the command and the
// compatibility member. agentStop, for example, gets one entry, a telemetry command with "Stop" as
// its _vsCodeCompat value, and sessionEnd gets two, telemetry first.
constexpr std::array kCopilotHooks = {
    CopilotHook{"sessionStart", "SessionStart", false, true},
    CopilotHook{"sessionEnd", "SessionEnd", true, true},
    CopilotHook{"userPromptSubmitted", "UserPromptSubmit", false, true},
    CopilotHook{"preToolUse", "PreToolUse", false, true},
    CopilotHook{"postToolUse", "PostToolUse", false, true},
    CopilotHook{"preCompact", "PreCompact", false, true},
    CopilotHook{"agentStop", "Stop", true, false},
};

// Derived from the table so that uninstallHooks visits the same keys that installHooks writes.
constexpr std::array<std::string_view, kCopilotHooks.size()> kHookKeys = [] {
  std::array<std::string_view, kCopilotHooks.size()> keys{};
  for (std::size_t i = 0; i < kCopilotHooks.size(); ++i) keys[i] = kCopilotHooks[i].key;
  return keys;
}();

// Each entry carries its own managed mark because entries stand directly in the hook's list, with
// no group around them. An entry without the mark would be kept as the user's on the next install
// and so be doubled.
Json hookEntry(std::string command, std::string_view compatEvent) {
  return {{"type", "command"},
          {"bash", std::move(command)},
          {"_vsCodeCompat", compatEvent},
          {"timeout", kHookTimeoutSeconds},
          {kManagedMember, true}};
}

// The error_code overload makes a missing or unreadable path answer false and not throw, which
// sends the callers to the ~/.config layout. A plain file named .copilot has the same effect.
bool isFolder(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// Gives "mcpServers.veze" or "servers.veze", assuming a server name of "veze"; the map name must
// hold no dot, since jsonutil splits the key at dots.
std::string mcpKey(const McpConfig& config) { return config.serverMap + "." + std::string(kMcpServerName); }

Status installHooks() {
  auto path = settingsPath();
  if (!path) return fail(path.error());
  auto settings = loadSettings(*path);
  if (!settings) return fail(settings.error());
  Json hooks = hooksObject(settings->document);
  for (const CopilotHook& hook : kCopilotHooks) {
    auto current = hooks.find(hook.key);
    // The list is rebuilt from the user's entries with the new ones added at the end, so a second
    // install does not double them. A current value that is not a list is dropped.
    Json list = withoutManaged(current == hooks.end() ? nullptr : &*current);
    if (hook.telemetry) list.push_back(hookEntry(telemetryCommand(kToolID), hook.event));
    if (hook.eventLine) list.push_back(hookEntry(hookCommand(kToolID, hook.event), hook.event));
    hooks[hook.key] = std::move(list);
  }
  // hooksObject returned a copy, so the edited hooks have to be put back before the write.
  settings->document["hooks"] = std::move(hooks);
  return writeSettings(settings->document, *path);
}

Status uninstallHooks() {
  auto path = settingsPath();
  if (!path) return fail(path.error());
  auto settings = loadSettings(*path);
  if (!settings) return fail(settings.error());
  // Returning here keeps an uninstall from creating a settings file that was not there.
  if (!settings->existed) return {};
  removeManagedHooks(settings->document, kHookKeys);
  return writeSettings(settings->document, *path);
}

}  // namespace

Result<std::filesystem::path> copilotConfigHome() {
  auto home = homeDir();
  if (!home) return fail(home.error());
  // This test must stay the same as the one in mcpConfigPath, or the hooks and the MCP entry would
  // land in different folders.
  if (isFolder(*home / ".copilot")) return *home / ".copilot";
  return *home / ".config" / "github-copilot";
}

Result<std::filesystem::path> settingsPath() {
  auto folder = copilotConfigHome();
  if (!folder) return fail(folder.error());
  return *folder / "settings.json";
}

Result<McpConfig> mcpConfigPath() {
  auto home = homeDir();
  if (!home) return fail(home.error());
  if (isFolder(*home / ".copilot")) return McpConfig{*home / ".copilot" / "mcp-config.json", "mcpServers"};
  return McpConfig{*home / ".config" / "github-copilot" / "mcp.json", "servers"};
}

Status CopilotAdapter::Install() const {
  auto config = mcpConfigPath();
  if (!config) return fail(config.error());
  // If this fails the hooks are not touched. If the hooks fail afterwards the MCP entry stays, and
  // a new run simply replaces it.
  if (auto merged = jsonutil::MergeAt(config->path, mcpKey(*config), mcpLaunchEntry()); !merged) {
    return fail(merged.error().wrap(kMcpContext));
  }
  return installHooks();
}

Status CopilotAdapter::Verify() const {
  auto config = mcpConfigPath();
  if (!config) return fail(config.error());
  // An unreadable or invalid config file also ends up here as not verified, because HasEntry
  // answers false for it.
  if (!jsonutil::HasEntry(config->path, mcpKey(*config))) return fail(notVerified());
  return {};
}

Status CopilotAdapter::Uninstall() const {
  auto config = mcpConfigPath();
  if (!config) return fail(config.error());
  // A missing config file counts as success, so the hooks are still removed when only they are
  // present.
  if (auto removed = jsonutil::RemoveAt(config->path, mcpKey(*config)); !removed) {
    return fail(removed.error().wrap(kMcpContext));
  }
  return uninstallHooks();
}

AdapterList copilotAdapters() {
  AdapterList adapters;
  adapters.push_back(std::make_unique<CopilotAdapter>());
  return adapters;
}

}  // namespace veze::adapters::copilot
