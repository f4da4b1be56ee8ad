// Makes the operating system run `veze heartbeat` at every logon: register,
// start, end, remove and report one per-user service, by running the
// system's own service tool and reading its combined output.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace veze::supervisor {

inline constexpr std::string_view kTaskName = "VudiVavidIveverova";

struct ServiceStatus {
  bool installed = false;
  bool running = false;
  std::string unit;   // the mechanism and the service's name
  std::string state;  // the system's status text; "not registered" when unknown to it
};

class Supervisor {
 public:
  virtual ~Supervisor() = default;
  // Registers (or replaces) the service pointing at the current executable.
  virtual ::veze::Status Install() = 0;
  // Install, then start it now.
  virtual ::veze::Status Start() = 0;
  // Ends the running service; one that was never registered is fine.
  virtual ::veze::Status Stop() = 0;
  // Stop, then remove the registration.
  virtual ::veze::Status Uninstall() = 0;
  // Never fails.
  virtual ServiceStatus Status() = 0;
};

// The running executable with links resolved (the unresolved path when
// resolution fails).
Result<std::filesystem::path> resolveAgentPath();

// The task's action: the quoted agent path, a blank and "heartbeat".
std::string taskAction(const std::filesystem::path& agent);

// The Task Scheduler back-end (`schtasks`).
std::unique_ptr<Supervisor> NewTaskScheduler();
// The `systemctl --user` back-end with its unit in `unitDir`.
std::unique_ptr<Supervisor> NewSystemdUser(std::filesystem::path unitDir);
// The back-end of this operating system.
std::unique_ptr<Supervisor> ForThisPlatform();

}  // namespace veze::supervisor
