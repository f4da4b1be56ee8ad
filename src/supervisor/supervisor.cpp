#include "supervisor/supervisor.h"

#include "platform/env.h"

namespace veze::supervisor {

Result<std::filesystem::path> resolveAgentPath() {
  // The platform resolves links already and falls back to the path as the
  // system reports it.
  auto path = platform::executablePath();
  if (!path) return fail("cannot determine the running executable's path");
  return *path;
}

std::unique_ptr<Supervisor> ForThisPlatform() {
  if (platform::osName() == "windows") return NewTaskScheduler();
  const auto config = platform::userConfigDir().value_or(platform::homeDir() / ".config");
  return NewSystemdUser(config / "systemd" / "user");
}

}  // namespace veze::supervisor
