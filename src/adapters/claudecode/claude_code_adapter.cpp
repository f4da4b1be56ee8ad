/*
 * Adds the agent's hook groups and status line to the Claude Code settings file, checks for the
 * hooks and takes both out again. Install, Verify and Uninstall get the path from settingsPath and
 * read the document with loadSettings; Install and Uninstall edit it in memory and hand it to
 * writeSettings as their last step, so a failed load leaves the file as it was. The kHookEvents
 * table drives all three, which keeps what is written, looked for and removed in step.
 */
#include "adapters/claudecode/claude_code_adapter.h"

#include <array>
#include <system_error>

#include "adapters/hook_command.h"
#include "adapters/hook_settings.h"
#include "adapters/locations.h"
#include "adapters/mcp_entry.h"

namespace veze::adapters::claudecode {
namespace {

using Json = nlohmann::json;

struct HookEvent {
  std::string_view name;
  bool telemetry;  // the transcript telemetry line comes first
  bool event;      // the event's own emit line
};

// SessionEnd has both flags set and gets two commands, telemetry before the event; Stop gets
// telemetry alone and the other five only their event command. Uninstall visits just the events
// listed here, so groups already written under an event that is dropped from the table would stay
// in users' files.
constexpr std::array kHookEvents = {
    HookEvent{"PreToolUse", false, true},
    HookEvent{"PostToolUse", false, true},
    HookEvent{"UserPromptSubmit", false, true},
    HookEvent{"SessionStart", false, true},
    HookEvent{"SessionEnd", true, true},
    HookEvent{"PreCompact", false, true},
    HookEvent{"Stop", true, false},
};

// Built at compile time from kHookEvents because removeManagedHooks takes a span of names, not of
// HookEvent.
constexpr std::array<std::string_view, kHookEvents.size()> kHookEventNames = [] {
  std::array<std::string_view, kHookEvents.size()> names{};
  for (std::size_t i = 0; i < kHookEvents.size(); ++i) names[i] = kHookEvents[i].name;
  return names;
}();

constexpr std::string_view kStatusLine = "statusLine";
constexpr std::string_view kStatusCommand = "veze status --inline";
constexpr std::string_view kPluginFolder = ".claude/plugins/external/veze";

constexpr std::string_view kCustomStatusLineWarning =
    "warning: a custom statusLine is already configured in ~/.claude/settings.json\n"
    "  VEZE hooks are active, but the VEZE status indicator was not installed.\n"
    "  To show VEZE status: set statusLine.type=\"command\" and\n"
    "  statusLine.command=\"veze status --inline\" in ~/.claude/settings.json\n";

Json commandHook(std::string command) {
  return {{"type", "command"}, {"command", std::move(command)}, {"timeout", kHookTimeoutSeconds}};
}

// The managed mark sits on the group and not on its commands, since withoutManaged and Verify test
// the elements of an event's list. The group for PreToolUse holds one command, ending in "emit
// --event PreToolUse --tool claude-code".
Json managedGroup(const HookEvent& event) {
  Json hooks = Json::array();
  if (event.telemetry) hooks.push_back(commandHook(telemetryCommand(kToolID)));
  if (event.event) hooks.push_back(commandHook(hookCommand(kToolID, event.name)));
  return {{"matcher", ""}, {"hooks", std::move(hooks)}, {kManagedMember, true}};
}

Json ownStatusLine() {
  return {{"type", "command"}, {"command", kStatusCommand}, {"padding", 0}, {kManagedMember, true}};
}

// Applies the status-line rules; false when the user's own status line
// stays and the warning is due.
bool placeStatusLine(Json& document) {
  auto current = document.find(kStatusLine);
  // A value that is not an object, such as null or a string, is replaced whole, just like a
  // missing one.
  if (current == document.end() || !current->is_object()) {
    document[kStatusLine] = ownStatusLine();
    return true;
  }
  auto mark = current->find(kManagedMember);
  // An object without the mark belongs to the user, so it is left untouched and the caller prints
  // the warning.
  if (mark == current->end()) return false;
  // Only the command and type are refreshed here, so a padding the user has changed survives a
  // reinstall.
  if (isManaged(*current)) {
    (*current)["command"] = kStatusCommand;
    (*current)["type"] = "command";
  }
  return true;
}

// The pointer leads into `object` and must not outlive it or the member. Null stands for a missing
// member, which withoutManaged accepts.
const Json* member(const Json& object, std::string_view name) {
  auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

Result<std::filesystem::path> settingsPath() {
  auto home = homeDir();
  if (!home) return fail(home.error());
  return *home / ".claude" / "settings.json";
}

Status ClaudeCodeAdapter::Install() const {
  auto path = settingsPath();
  if (!path) return fail(path.error());
  auto settings = loadSettings(*path);
  if (!settings) return fail(settings.error());
  Json& document = settings->document;

  Json hooks = hooksObject(document);
  for (const HookEvent& event : kHookEvents) {
    // Old managed groups are filtered out before the new one is appended, so repeated installs
    // leave one managed group per event, placed after the user's own.
    Json list = withoutManaged(member(hooks, event.name));
    list.push_back(managedGroup(event));
    hooks[event.name] = std::move(list);
  }
  document["hooks"] = std::move(hooks);
  if (!placeStatusLine(document)) warnings_ << kCustomStatusLineWarning;
  return writeSettings(document, *path);
}

Status ClaudeCodeAdapter::Verify() const {
  auto path = settingsPath();
  if (!path) return fail(path.error());
  auto settings = loadSettings(*path);
  if (!settings) return fail(settings.error());
  const Json* hooks = member(settings->document, "hooks");
  if (hooks == nullptr || !hooks->is_object()) return fail(notVerified());
  for (const HookEvent& event : kHookEvents) {
    const Json* list = member(*hooks, event.name);
    // One managed group per event is enough to pass; its commands are not compared with the
    // current ones.
    if (list == nullptr || !list->is_array() || std::ranges::none_of(*list, isManaged)) {
      return fail(notVerified());
    }
  }
  return {};
}

Status ClaudeCodeAdapter::Uninstall() const {
  auto path = settingsPath();
  if (!path) return fail(path.error());
  auto settings = loadSettings(*path);
  if (!settings) return fail(settings.error());
  // Going on without a settings file would make writeSettings create one.
  if (!settings->existed) return {};
  Json& document = settings->document;

  removeManagedHooks(document, kHookEventNames);
  if (auto status = document.find(kStatusLine); status != document.end() && isManaged(*status)) {
    document.erase(status);
  }
  // Best effort: the error_code overload reports a failure without throwing, and the code is
  // dropped so that the settings edit is still written.
  if (auto home = homeDir()) {
    std::error_code ignored;
    std::filesystem::remove_all(*home / std::filesystem::path(kPluginFolder).make_preferred(), ignored);
  }
  return writeSettings(document, *path);
}

// The adapter is built with its default stream, so the status line warning goes to std::cerr.
AdapterList claudeCodeAdapters() {
  AdapterList adapters;
  adapters.push_back(std::make_unique<ClaudeCodeAdapter>());
  return adapters;
}

}  // namespace veze::adapters::claudecode
