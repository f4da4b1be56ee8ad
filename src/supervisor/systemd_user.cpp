// The `systemctl --user` back-end: a user unit named after the task, started
// with the user's session manager at login (default.target).
#include <fmt/format.h>

#include "base/strings.h"
#include "platform/env.h"
#include "platform/files.h"
#include "supervisor/supervisor.h"
#include "supervisor/tool_run.h"

namespace veze::supervisor {
namespace {

// systemctl's words for a unit it does not know.
constexpr std::string_view kMissingUnitTexts[] = {"not loaded", "does not exist", "No such file"};
constexpr unsigned kUnitFileMode = 0644;

std::string unitName() { return fmt::format("{}.service", kTaskName); }

// A double-quoted ExecStart word: backslash and quote escaped, and the
// specifier and variable characters doubled so systemd takes them literally.
std::string execWord(std::string_view path) {
  // For example, /opt/a b/50%$x becomes "/opt/a b/50%%$$x", and a quote inside the path gets a
  // backslash so that it does not end the word.
  std::string word = "\"";
  for (char c : path) {
    if (c == '\\' || c == '"') word += '\\';
    if (c == '%' || c == '$') word += c;
    word += c;
  }
  return word + "\"";
}

// Restart=on-abnormal brings the agent back after a crash by signal or a timeout, but not after it
// exits by itself, with status 0 or another.
std::string unitText(const std::filesystem::path& agent) {
  return fmt::format(
      "[Unit]\n"
      "Description=VEZE agent background service\n"
      "\n"
      "[Service]\n"
      "ExecStart={} heartbeat\n"
      "Restart=on-abnormal\n"
      "\n"
      "[Install]\n"
      "WantedBy=default.target\n",
      execWord(agent.string()));
}

// Searches the combined output, as a failed exit status alone is not taken to mean an unknown
// unit. Empty output, as when systemctl could not start, matches nothing and stays an error.
bool missingUnit(const ToolRun& run) {
  for (std::string_view text : kMissingUnitTexts) {
    if (run.output.find(text) != std::string::npos) return true;
  }
  return false;
}

// Keeps the unit as a file in unitDir_ and tells the user's service manager about each change.
// Installing and removing stop at the first failing step and leave the earlier steps in place.
class SystemdUser final : public Supervisor {
 public:
  explicit SystemdUser(std::filesystem::path unitDir) : unitDir_(std::move(unitDir)) {}

  ::veze::Status Install() override {
    auto agent = resolveAgentPath();
    if (!agent) return fail(agent.error());
    if (auto made = platform::makeDirs(unitDir_, 0755); !made) return made;
    if (auto written = platform::writeFileAtomic(unitPath(), unitText(*agent), kUnitFileMode); !written) {
      return written;
    }
    // The manager works from the unit text it has loaded, so the reload must follow the write;
    // otherwise the restart in Start could use the old ExecStart.
    if (auto run = systemctl({"daemon-reload"}); !run.ok)
      return fail("systemctl --user daemon-reload: " + run.output);
    if (auto run = systemctl({"enable", unitName()}); !run.ok)
      return fail("systemctl --user enable: " + run.output);
    return {};
  }

  ::veze::Status Start() override {
    if (auto installed = Install(); !installed) return installed;
    // restart, not start: `on` after an update must run the new executable.
    if (auto run = systemctl({"restart", unitName()}); !run.ok)
      return fail("systemctl --user restart: " + run.output);
    return {};
  }

  ::veze::Status Stop() override {
    auto run = systemctl({"stop", unitName()});
    if (!run.ok && !missingUnit(run)) return fail("systemctl --user stop: " + run.output);
    return {};
  }

  ::veze::Status Uninstall() override {
    if (auto stopped = Stop(); !stopped) return stopped;
    // The unit file must still exist for disable to find the unit and remove its login link, so
    // the file is deleted only afterwards; the last reload makes the manager forget it.
    auto run = systemctl({"disable", unitName()});
    if (!run.ok && !missingUnit(run)) return fail("systemctl --user disable: " + run.output);
    if (auto removed = platform::removeFile(unitPath()); !removed) return removed;
    if (auto reload = systemctl({"daemon-reload"}); !reload.ok) {
      return fail("systemctl --user daemon-reload: " + reload.output);
    }
    return {};
  }

  ServiceStatus Status() override {
    ServiceStatus status{
        .installed = false, .running = false, .unit = fmt::format("systemd: {}", unitName()), .state = {}};
    auto run = systemctl({"show", unitName(), "--property=LoadState", "--property=SubState"});
    std::string loadState;
    // Lines are recognised by their key, so their order does not matter. 10 and 9 are the lengths
    // of "LoadState=" and "SubState=": "SubState=running" leaves "running".
    for (const std::string& line : splitString(run.output, '\n')) {
      const std::string_view trimmed = trimSpace(line);
      if (trimmed.starts_with("LoadState=")) loadState = trimmed.substr(10);
      if (trimmed.starts_with("SubState=")) status.state = trimmed.substr(9);
    }
    // systemctl show can succeed for a unit it does not know, so LoadState has to decide. This
    // also replaces a SubState such as "dead" already read above.
    if (!run.ok || loadState != "loaded") {
      status.state = "not registered";
      return status;
    }
    status.installed = true;
    status.running = equalsIgnoreCaseAscii(status.state, "running");
    return status;
  }

 private:
  std::filesystem::path unitPath() const { return unitDir_ / unitName(); }
  static ToolRun systemctl(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"systemctl", "--user"});
    return runTool(arguments);
  }

  std::filesystem::path unitDir_;
};

}  // namespace

std::unique_ptr<Supervisor> NewSystemdUser(std::filesystem::path unitDir) {
  return std::make_unique<SystemdUser>(std::move(unitDir));
}

}  // namespace veze::supervisor
