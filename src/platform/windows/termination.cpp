// The console control handler runs on a thread of its own that the system
// starts; it only requests the stop. For close, log-off and shut-down the
// process is ended when the handler returns, so it gives the daemon a
// moment to clear its dirty flag first.
#include "platform/termination.h"

#include <windows.h>

#include <mutex>
#include <optional>

namespace veze::platform {
namespace {

constexpr DWORD kShutdownGraceMs = 2000;

std::mutex activeMutex;
std::optional<std::stop_source> active;

BOOL WINAPI onConsoleEvent(DWORD event) {
  {
    std::lock_guard lock(activeMutex);
    if (!active) return FALSE;
    active->request_stop();
  }
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    Sleep(kShutdownGraceMs);
  }
  return TRUE;
}

}  // namespace

struct TerminationNotice::Impl {};

TerminationNotice::TerminationNotice(std::stop_source source) : impl_(std::make_unique<Impl>()) {
  {
    std::lock_guard lock(activeMutex);
    active = std::move(source);
  }
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

TerminationNotice::~TerminationNotice() {
  SetConsoleCtrlHandler(onConsoleEvent, FALSE);
  std::lock_guard lock(activeMutex);
  active.reset();
}

}  // namespace veze::platform
