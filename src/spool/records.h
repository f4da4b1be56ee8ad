// The spool's on-disk records: one queued engine request per entry file and
// the counters file. Both encode as compact JSON in declared key order with
// UTC RFC 3339 times.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/time.h"

namespace veze::spool {

// One queued engine request.
struct Entry {
  std::string id;
  std::string kind;    // "signal", "telemetry" or "firewall"
  std::string method;  // "POST"
  std::string path;    // engine path, e.g. "/signal"
  std::string sessionId;
  std::string bodyB64;  // the exact request body, standard Base64 with padding
  Timestamp createdAt;
  std::int64_t attempts = 0;  // failed deliveries so far
  Timestamp lastAttemptAt;    // zero until the first failure
  std::string lastError;      // at most kMaxErrorBytes; omitted while empty
};

// An entry and the full path of its file.
struct Pending {
  Entry entry;
  std::filesystem::path path;
};

// How many entries were ever queued, delivered and failed.
struct RuntimeCounters {
  Timestamp updatedAt;
  std::int64_t enqueued = 0;
  std::int64_t delivered = 0;
  std::int64_t failed = 0;
};

inline constexpr std::size_t kMaxErrorBytes = 240;

// SHA-256 hex over kind, method, path, session id and body joined by zero
// bytes: identical requests share one id and therefore one file.
std::string entryID(std::string_view kind, std::string_view method, std::string_view path,
                    std::string_view sessionId, std::string_view body);

Result<std::string> encodeEntry(const Entry& entry);
Result<Entry> decodeEntry(std::string_view bytes);
Result<std::string> encodeCounters(const RuntimeCounters& counters);
Result<RuntimeCounters> decodeCounters(std::string_view bytes);

}  // namespace veze::spool
