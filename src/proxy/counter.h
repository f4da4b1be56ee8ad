// The call counter: how many provider answers the proxy relayed, kept in
// "proxy_call_count" in the data directory so the background service can
// report it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>

namespace veze::proxy {

inline constexpr const char* kCounterFileName = "proxy_call_count";

// The number in `dir`/"proxy_call_count"; 0 when the file is missing,
// unreadable or holds no decimal integer once surrounding white space is
// trimmed.
std::int64_t ReadCounterAt(const std::filesystem::path& dir);

// The process's writer of the counter file.
class CallCounter {
 public:
  explicit CallCounter(std::filesystem::path dataDir);

  // Writes 0 when the file does not exist yet; failures are ignored.
  void createIfMissing();
  // Read, add one, replace atomically; a failed write loses this increment
  // (and those of calls that ended while it was waiting for the file).
  void increment();

  const std::filesystem::path& path() const { return path_; }

 private:
  void write(std::int64_t value);

  std::filesystem::path dir_;
  std::filesystem::path path_;
  std::mutex mutex_;  // spans the read-modify-write of every call in the process
  std::atomic<std::int64_t> unwritten_{0};
};

}  // namespace veze::proxy
