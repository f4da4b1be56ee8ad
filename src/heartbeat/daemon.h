// The check-in loop of the background daemon: once at start, then on every
// tick until stopped. Every network or service failure is a miss that
// counts towards the post-update rollback; the loop itself never gives up.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <variant>

#include "heartbeat/checkin.h"
#include "heartbeat/update_policy.h"

namespace veze::heartbeat {

inline constexpr int kExitStopped = 0;
inline constexpr int kExitSetupFailed = 10;
inline constexpr std::chrono::minutes kCheckinPeriod{10};

struct HostMeta {
  std::string hostname;
  std::string os;
  std::string arch;
  std::string osVersion;
};

// The operating system's host name ("" when unavailable), OS and
// architecture names, and OS version.
HostMeta DetectHostMeta();

// What one check-in sends, apart from the client; the tests substitute it.
class CheckinSender {
 public:
  virtual ~CheckinSender() = default;
  virtual Result<Response> Send(const Request& request) const = 0;
  virtual const std::string& deviceHash() const = 0;
};

// Adapts the real pinned check-in client.
class PinnedSender final : public CheckinSender {
 public:
  explicit PinnedSender(Client client) : client_(std::move(client)) {}
  Result<Response> Send(const Request& request) const override { return client_.Send(request); }
  const std::string& deviceHash() const override { return client_.deviceHash(); }

 private:
  Client client_;
};

struct Daemon {
  const CheckinSender* client = nullptr;
  std::string agentVersion;
  HostMeta host;
  std::function<std::int64_t()> proxiedCallCounter;  // may be absent
  std::ostream* out = nullptr;
  UpdateOperations updates;  // download, start (supervisor), repair, restore
  std::chrono::milliseconds period = kCheckinPeriod;
  Clock now = [] { return std::chrono::system_clock::now(); };
  UpdateState state;
  // Hands memory back to the system after each check-in; may be absent.
  std::function<void()> releaseMemory;

  // Checks in at once, then every `period`; 0 once `stop` is requested,
  // or the exit code of a check-in that could not even be attempted.
  int Run(std::stop_token stop);
  // One check-in: nullopt to go on, or an exit code.
  std::optional<int> beatOnce();
};

}  // namespace veze::heartbeat
