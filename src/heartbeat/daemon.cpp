#include "heartbeat/daemon.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <condition_variable>
#include <mutex>

#include "base/strings.h"
#include "platform/env.h"
#include "platform/host.h"

namespace veze::heartbeat {
namespace {

// Sleeps until `deadline` unless a stop is requested first; false then.
bool sleepUntil(std::stop_token stop, std::chrono::steady_clock::time_point deadline) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  wake.wait_until(lock, stop, deadline, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace

HostMeta DetectHostMeta() {
  return HostMeta{.hostname = platform::hostName(),
                  .os = std::string(platform::osName()),
                  .arch = std::string(platform::archName()),
                  .osVersion = platform::osVersion()};
}

std::optional<int> Daemon::beatOnce() {
  auto nonce = NewNonce();
  if (!nonce) {
    fmt::print(*out, "[heartbeat] nonce failed: {}\n", nonce.error().message());
    return kExitSetupFailed;
  }
  const Request request{
      .fingerprintHash = client->deviceHash(),
      .agentVersion = agentVersion,
      .nonce = *nonce,
      .clientTs = std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count(),
      .hostname = host.hostname,
      .os = host.os,
      .arch = host.arch,
      .osVersion = host.osVersion,
      .proxiedCallCount = proxiedCallCounter ? proxiedCallCounter() : 0,
  };
  auto response = client->Send(request);
  if (!response) {
    fmt::print(*out, "[heartbeat] miss: {}\n", response.error().message());
    noteHeartbeatFailure(updates, state.counters, *out);
    return std::nullopt;
  }
  if (response->status != kStatusActive) {
    fmt::print(*out, "[heartbeat] unknown status {} — treating as miss\n", quoteGo(response->status));
    return std::nullopt;
  }
  noteHeartbeatSuccess(state.counters);
  maybeUpdate(response->versionPolicy, agentVersion, client->deviceHash(), now, updates, state, *out);
  return std::nullopt;
}

int Daemon::Run(std::stop_token stop) {
  // Minutes of sleep follow every check-in: what it (and, the first time,
  // start-up) brought into memory goes back meanwhile.
  const auto checkIn = [this] {
    auto code = beatOnce();
    if (releaseMemory) releaseMemory();
    return code;
  };
  if (auto code = checkIn()) return *code;
  // A fixed schedule without jitter or back-off: a miss is simply retried
  // at the next tick, and a slow check-in does not shift the ones after.
  auto next = std::chrono::steady_clock::now() + period;
  for (;;) {
    if (!sleepUntil(stop, next)) return kExitStopped;
    next += period;
    if (auto code = checkIn()) return *code;
    const auto now = std::chrono::steady_clock::now();
    if (next < now) next = now;  // ticks missed while checking in are dropped, as a ticker drops them
  }
}

}  // namespace veze::heartbeat
