// The durable outbox for engine requests: one JSON file per request under
// <base>/spool/pending, named by the request's hash, plus a counters file.
// Files are replaced whole through a temporary sibling, so any number of
// processes can share the spool without a lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "platform/files.h"
#include "spool/records.h"

namespace veze::spool {

inline constexpr std::size_t kMaxEntries = 1000;
inline constexpr std::uintmax_t kMaxBytes = 10 * 1024 * 1024;

// The counters together with the state of the pending entries.
struct SpoolStats {
  Timestamp updatedAt;
  std::int64_t enqueued = 0;
  std::int64_t delivered = 0;
  std::int64_t failed = 0;
  std::int64_t pendingCount = 0;           // readable pending entries
  std::int64_t oldestPendingAgeSec = 0;    // 0 without entries or for a non-positive age
  std::int64_t oldestPendingAttempts = 0;  // 0 without entries
};

// Queues a request. An identical request already queued is returned as it
// is; a new one is written, the spool pruned to its bounds and "enqueued"
// counted. Unflushed, the new entry survives the process but not a crash of
// the machine until it is flushed (platform::syncFile) or the kernel writes it
// back on its own.
Result<Pending> Enqueue(const std::filesystem::path& base, std::string_view kind, std::string_view method,
                        std::string_view path, std::string_view sessionId, std::string_view body,
                        platform::Flush flush = platform::Flush::kDurable);

// Readable entries, oldest first; at most `limit` when it is above 0.
// Undecodable files and temporaries are skipped.
Result<std::vector<Pending>> List(const std::filesystem::path& base, std::size_t limit);

// Whether the entry's back-off has run out: 1 s after the first failure,
// doubling up to 256 s.
bool ShouldAttempt(const Timestamp& now, const Entry& entry);

// Counts one failed attempt on the entry and keeps the first 240 bytes of
// `message` as its last error.
Status RecordFailure(const std::filesystem::path& pendingPath, std::string_view message,
                     platform::Flush flush = platform::Flush::kDurable);

// Removes a delivered entry. An entry that is already gone is not an error
// and is not counted.
Status MarkDelivered(const std::filesystem::path& pendingPath);

// Removes the oldest readable entries while there are more than
// `entryLimit` or their files hold more than `byteLimit` bytes.
Status Prune(const std::filesystem::path& base, std::size_t entryLimit, std::uintmax_t byteLimit);

// The counters and pending figures. Fails on an unreadable counters file.
Result<SpoolStats> Stats(const std::filesystem::path& base);

// The request body of an entry.
Result<std::string> Body(const Entry& entry);

}  // namespace veze::spool
