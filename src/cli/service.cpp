/*
 * Runs the background daemon and switches the supervised service on and off. The heartbeat path
 * marks the state dirty, builds a client from the stored credentials, then runs the check-in
 * daemon beside a session heartbeat thread, with one stop source ending both. The dirty flag is
 * cleared only after both have finished, so a run that is killed leaves it set for the next start
 * to notice. The on and off actions never run the daemon themselves; they go through the
 * platform's supervisor.
 */
#include "cli/service.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "adapters/connect.h"
#include "adapters/repair.h"
#include "config/deployment.h"
#include "heartbeat/daemon.h"
#include "heartbeat/session_heartbeat.h"
#include "keychain/store.h"
#include "platform/env.h"
#include "platform/idle_memory.h"
#include "platform/termination.h"
#include "proxy/counter.h"
#include "state/data_dir.h"
#include "state/dirty.h"
#include "supervisor/supervisor.h"
#include "transport/client.h"
#include "updater/backup.h"
#include "updater/updater.h"

namespace veze::cli {
namespace {

// Development builds let tests and benchmarks shorten the two periods.
constexpr std::string_view kDevCheckinPeriodVar = "VEZE_DEV_CHECKIN_PERIOD_MS";
constexpr std::string_view kDevSessionPeriodVar = "VEZE_DEV_SESSION_HEARTBEAT_PERIOD_MS";

// The whole value must be a positive number of milliseconds: "250" gives 250 ms, while "250ms",
// "0", "-5" and an empty value give the fallback. When kDevEndpoints is false the branch is
// dropped at compile time and the variable is not read.
template <typename Duration>
std::chrono::milliseconds periodOr(std::string_view devVariable, Duration fallback) {
  if constexpr (config::kDevEndpoints) {
    const std::string value = platform::envOr(devVariable);
    char* end = nullptr;
    const long long millis = std::strtoll(value.c_str(), &end, 10);
    if (!value.empty() && *end == '\0' && millis > 0) return std::chrono::milliseconds(millis);
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(fallback);
}

// The client for the service's API host, or the line that explains why the
// daemon cannot run.
std::variant<heartbeat::Client, std::string> checkinClient() {
  // The bundle supplies the device hash and the signer supplies the key, so both loads must
  // succeed before a client can be made.
  auto bundle = keychain::Default()->Load();
  if (!bundle) return fmt::format("heartbeat: keychain load: {}", bundle.error().message());
  // The signer's loader words a bad key the way the daemon reports it.
  auto signer = transport::loadSigner("");
  if (!signer) return fmt::format("heartbeat: {}", signer.error().message());
  auto client = heartbeat::Client::NewPinnedClient(std::string(config::kApiBaseUrl), bundle->deviceHash,
                                                   signer->signer.key);
  if (!client) return fmt::format("heartbeat: {}", client.error().message());
  // The caller tells success from failure by which alternative the variant holds; the string is
  // the complete line to print.
  return std::move(*client);
}

// The executable as it was when the daemon started: after a swap on this
// platform the running image's own path names the backup, not the live file.
heartbeat::UpdateOperations updateOperations(const std::optional<std::filesystem::path>& livePath,
                                             std::ostream& err) {
  updater::Installation installation = updater::Installation::Defaults();
  // The path is captured by value because the function object outlives this call. Without a known
  // path the installation keeps the lookup that Defaults() gave it.
  if (livePath)
    installation.livePath = [path = *livePath]() -> Result<std::filesystem::path> { return path; };
  // The installation is copied into the download operation, but err is held by reference, so the
  // stream must outlive whatever keeps these operations.
  heartbeat::UpdateOperations operations{
      .download = [installation] { return updater::DownloadAndReplace(installation); },
      .start = [] { return supervisor::ForThisPlatform()->Start(); },
      .repair = [&err] { adapters::runPostUpdateRepair(err); },
      .restore = {},
  };
  // The backup's path is derived from the live path, so without one there is nothing to restore
  // from and the operation stays empty.
  if (livePath) {
    operations.restore = [live = livePath->string()] {
      return updater::RestoreFromBak(live, updater::BakPath(live));
    };
  }
  return operations;
}

Status runHeartbeat(Invocation& invocation) {
  std::ostream& err = invocation.err;
  // Has to be read before MarkDirty below, which would otherwise make the flag look set on every
  // start.
  if (state::IsDirty()) fmt::print(err, "heartbeat: dirty flag set — forcing fresh refresh on first beat\n");
  // A failure to set the flag is only reported; the daemon starts anyway.
  if (auto marked = state::MarkDirty(); !marked)
    fmt::print(err, "heartbeat: mark dirty: {}\n", marked.error().message());

  auto client = checkinClient();
  if (auto* problem = std::get_if<std::string>(&client)) {
    fmt::print(err, "{}\n", *problem);
    // The failure travels in exitCode while the Status stays successful. ClearDirty is not reached
    // on this path, so the flag set above remains.
    invocation.exitCode = heartbeat::kExitSetupFailed;
    return {};
  }
  // The daemon keeps a plain pointer to this sender, so it is declared first and must stay in
  // place until the daemon is gone.
  const heartbeat::PinnedSender sender(std::move(std::get<heartbeat::Client>(client)));
  heartbeat::Daemon daemon{
      .client = &sender,
      .agentVersion = std::string(config::kVersion),
      .host = heartbeat::DetectHostMeta(),
      .proxiedCallCounter = [] { return proxy::ReadCounterAt(state::Dir()); },
      .out = &err,
      .updates = updateOperations(platform::executablePath(), err),
      .period = periodOr(kDevCheckinPeriodVar, heartbeat::kCheckinPeriod),
      .now = [] { return std::chrono::system_clock::now(); },
      .state = {},
      .releaseMemory = platform::releaseIdleMemory,
  };

  // Called while the session thread does not exist yet, so the setting comes ahead of that
  // thread's first allocation.
  platform::shareOneHeapArena();
  std::stop_source stop;
  int code = 0;
  {
    // Created before any thread, so that every thread of the daemon leaves
    // the notifications to it.
    const platform::TerminationNotice notice(stop);
    // Declared after the notice, so it is destroyed first: the thread is joined while the notice
    // is still in place. That join also keeps the captured reference to err valid for as long as
    // the thread runs.
    std::jthread sessionHeartbeat(
        [&err, period = periodOr(kDevSessionPeriodVar, heartbeat::kSessionHeartbeatPeriod),
         token = stop.get_token()] {
          heartbeat::runSessionHeartbeat(token, err, period, platform::releaseIdleMemory);
        });
    code = daemon.Run(stop.get_token());
    // Run can return without a stop having been requested. The thread watches this source's token,
    // not the one built into jthread, so without this call the join at the end of the block could
    // wait forever.
    stop.request_stop();
  }
  // Both the daemon and the session thread have finished here. A failed clear is reported but does
  // not change the daemon's exit code.
  if (auto cleared = state::ClearDirty(); !cleared)
    fmt::print(err, "heartbeat: clear dirty: {}\n", cleared.error().message());
  invocation.exitCode = code;
  return {};
}

// The service is started first, and a failure there returns before any adapter is touched.
Status runOn(Invocation& invocation) {
  auto service = supervisor::ForThisPlatform();
  if (auto started = service->Start(); !started) return started;
  // Only the list of installed tools is taken from the outcome; an empty list prints no line of
  // its own.
  const auto installed = adapters::ReconcileAdapters(invocation.out).installed;
  if (!installed.empty()) {
    fmt::print(invocation.out, "dado-ruzaz: installed hooks for {}\n", fmt::join(installed, ", "));
  }
  // Queried after the adapters are done, so the line shows the service as it stands at the end of
  // the command.
  const supervisor::ServiceStatus status = service->Status();
  fmt::print(invocation.out, "dado-ruzaz: ON · unit={} · running={} · {}\n", status.unit, status.running,
             status.state);
  return {};
}

Status runOff(Invocation& invocation) {
  // A failed stop returns here, so the OFF line appears only when the supervisor reported success.
  if (auto stopped = supervisor::ForThisPlatform()->Stop(); !stopped) return stopped;
  fmt::print(invocation.out, "dado-ruzaz: OFF\n");
  return {};
}

}  // namespace

// The daemon's action sets Invocation::exitCode to the daemon's own status.
std::unique_ptr<Command> heartbeatCommand() {
  return std::make_unique<Command>(CommandSpec{
      .use = "heartbeat",
      .shortHelp =
          "Run the long-lived background daemon (started by the service at logon; not for interactive use).",
      .action = runHeartbeat,
  });
}

std::unique_ptr<Command> onCommand() {
  return std::make_unique<Command>(CommandSpec{
      .use = "on",
      .shortHelp = "Start the VEZE agent background service (auto-starts on login).",
      .longHelp = "Installs the OS-native supervisor unit (launchd on macOS, systemd --user on Linux, "
                  "Task Scheduler on Windows) and starts the heartbeat daemon. "
                  "Re-run safely after 'dado-ruzaz update'.",
      .action = runOn,
  });
}

std::unique_ptr<Command> offCommand() {
  return std::make_unique<Command>(CommandSpec{
      .use = "off",
      .shortHelp = "Stop the VEZE agent background service.",
      .longHelp = "Stops the heartbeat daemon. The unit file is left in place so 'dado-ruzaz on' can "
                  "restart instantly. To remove the service entirely use 'dado-ruzaz uninstall'.",
      .action = runOff,
  });
}

}  // namespace veze::cli
