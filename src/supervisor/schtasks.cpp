// The Task Scheduler back-end: a task run at logon of the registering user
// without elevation. Its texts are the tool's English messages.
#include <fmt/format.h>

#include "base/strings.h"
#include "supervisor/supervisor.h"
#include "supervisor/tool_run.h"

namespace veze::supervisor {
namespace {

constexpr std::string_view kTool = "schtasks";
// The tool's message for a task that does not exist.
constexpr std::string_view kNoSuchTask = "ERROR: The system cannot find";
constexpr std::string_view kStatusLabel = "Status:";

// Each operation is one or more runs of schtasks judged by exit status. The result type is spelled
// ::veze::Status because the member function Status hides that name inside the class.
class TaskScheduler final : public Supervisor {
 public:
  ::veze::Status Install() override {
    auto agent = resolveAgentPath();
    if (!agent) return fail(agent.error());
    // /F replaces an existing task without asking, so installing again updates the agent path. The
    // action is passed as one argument with its own quotes inside.
    auto run = schtasks({"/Create", "/F", "/SC", "ONLOGON", "/RL", "LIMITED", "/TN", std::string(kTaskName),
                         "/TR", taskAction(*agent)});
    if (!run.ok) return fail("schtasks /Create: " + run.output);
    return {};
  }

  ::veze::Status Start() override {
    if (auto installed = Install(); !installed) return installed;
    auto run = schtasks({"/Run", "/TN", std::string(kTaskName)});
    if (!run.ok) return fail("schtasks /Run: " + run.output);
    return {};
  }

  ::veze::Status Stop() override {
    auto run = schtasks({"/End", "/TN", std::string(kTaskName)});
    // A task that does not exist counts as stopped, which lets Uninstall run again after the task
    // is gone.
    if (!run.ok && !missingTask(run)) return fail("schtasks /End: " + run.output);
    return {};
  }

  ::veze::Status Uninstall() override {
    // Stop comes first because deleting a task does not end an instance that is already running.
    if (auto stopped = Stop(); !stopped) return stopped;
    auto run = schtasks({"/Delete", "/F", "/TN", std::string(kTaskName)});
    if (!run.ok && !missingTask(run)) return fail("schtasks /Delete: " + run.output);
    return {};
  }

  ServiceStatus Status() override {
    ServiceStatus status{
        .installed = false, .running = false, .unit = fmt::format("schtasks: {}", kTaskName), .state = {}};
    auto run = schtasks({"/Query", "/TN", std::string(kTaskName), "/FO", "LIST"});
    // Any failed query reads as not registered, also when schtasks could not be started at all.
    if (!run.ok) {
      status.state = "not registered";
      return status;
    }
    status.installed = true;
    for (const std::string& line : splitString(run.output, '\n')) {
      const std::string_view trimmed = trimSpace(line);
      if (!trimmed.starts_with(kStatusLabel)) continue;
      // A line such as "Status:   Running" gives "Running"; if several lines carry the label, the
      // last one wins.
      status.state = std::string(trimSpace(trimmed.substr(kStatusLabel.size())));
      status.running = equalsIgnoreCaseAscii(status.state, "Running");
    }
    return status;
  }

 private:
  static ToolRun schtasks(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), std::string(kTool));
    return runTool(arguments);
  }
  static bool missingTask(const ToolRun& run) { return run.output.find(kNoSuchTask) != std::string::npos; }
};

}  // namespace

// The quotes keep a path with blanks in one piece: C:\My Apps\veze.exe becomes "C:\My
// Apps\veze.exe" heartbeat.
std::string taskAction(const std::filesystem::path& agent) {
  return fmt::format("\"{}\" heartbeat", agent.string());
}

std::unique_ptr<Supervisor> NewTaskScheduler() { return std::make_unique<TaskScheduler>(); }

}  // namespace veze::supervisor
