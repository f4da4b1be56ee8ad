// Queue, listing, back-off, delivery bookkeeping and pruning of the spool.

#include "spool/spool.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <system_error>

#include "base/encoding.h"
#include "platform/files.h"
#include "spool/store.h"

namespace veze::spool {
namespace {

// Both names new entries and filters listings. A half-written "x.json.tmp" has the extension
// ".tmp", so temporaries never pass the filter.
constexpr std::string_view kEntrySuffix = ".json";
constexpr std::int64_t kMaxBackoffShift = 8;  // 256 s

// Compared as a path, so names the narrow code page cannot spell never
// need converting.
bool isEntryFile(const std::filesystem::path& path) { return path.extension() == kEntrySuffix; }

// A failed read and a failed decode come back alike as errors; List drops such files, while
// RecordFailure passes the error on.
Result<Entry> readEntry(const std::filesystem::path& path) {
  auto bytes = platform::readFile(path);
  if (!bytes) return fail(bytes.error());
  return decodeEntry(*bytes);
}

Status writeEntry(const std::filesystem::path& path, const Entry& entry,
                  platform::Flush flush = platform::Flush::kDurable) {
  auto bytes = encodeEntry(entry);
  if (!bytes) return fail(bytes.error());
  return writeSpoolFile(path, *bytes, flush);
}

// Calls `visit` with each entry file of `dir`, folders and other names
// skipped, until it returns false; a missing folder holds none. The result
// is the error that cut the listing short.
template <typename Visit>
std::error_code forEachEntryFile(const std::filesystem::path& dir, Visit visit) {
  std::error_code code;
  // The error-code overloads keep a failing folder from throwing. A failed increment turns the
  // iterator into the end iterator and sets the code, so the loop stops either way.
  std::filesystem::directory_iterator it(dir, code);
  if (code == std::errc::no_such_file_or_directory) return {};
  for (; !code && it != std::filesystem::directory_iterator(); it.increment(code)) {
    if (!isEntryFile(it->path())) continue;
    // The type the listing itself reported where it did: a stat per entry
    // was most of what listing a long spool cost.
    std::error_code typeCode;
    // is_directory follows links, so a link to a folder needs the second test to count as an entry
    // file and reach `visit`.
    if (it->is_directory(typeCode) && !it->is_symlink(typeCode)) continue;
    if (!visit(*it)) break;
  }
  // A stop asked for by `visit` leaves the code clear, so a visitor that stops on a fault must
  // record it itself, as fitsBounds does with `sized`.
  return code;
}

// Whether every entry file, readable or not, already fits the bounds: the
// common case, in which pruning needs to read and decode no entry.
bool fitsBounds(const std::filesystem::path& dir, std::size_t entryLimit, std::uintmax_t byteLimit) {
  std::size_t count = 0;
  std::uintmax_t total = 0;
  bool sized = true;
  const std::error_code code = forEachEntryFile(dir, [&](const std::filesystem::directory_entry& file) {
    std::error_code sizeCode;
    const std::uintmax_t size = file.file_size(sizeCode);
    // A file whose size cannot be read, perhaps because another process just removed it, makes the
    // answer false. Prune then takes the slow path and measures again.
    if (sizeCode) {
      sized = false;
      return false;
    }
    ++count;
    total += size;
    return true;
  });
  // Unreadable files count here but not in Prune's own tally, so true proves that the readable
  // ones fit too, while false only means a closer look is needed. A missing folder gives 0 and 0,
  // which fits.
  return sized && !code && count <= entryLimit && total <= byteLimit;
}

// Offset of the first byte that keeps `text` from being padded standard
// Base64, for a message that points at the fault.
std::size_t base64FaultOffset(std::string_view text) {
  auto inAlphabet = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
  };
  // Padding ends the part that is checked byte by byte: in "QU*=" the scan covers three bytes and
  // returns 2.
  std::size_t end = text.find_first_of('=');
  if (end == std::string_view::npos) end = text.size();
  for (std::size_t i = 0; i < end; ++i) {
    if (!inAlphabet(text[i])) return i;
  }
  // With no bad byte found, the fault is put at the last multiple of four: a text of 10 valid
  // bytes gives 8.
  return text.size() - text.size() % 4;
}

}  // namespace

Result<Pending> Enqueue(const std::filesystem::path& base, std::string_view kind, std::string_view method,
                        std::string_view path, std::string_view sessionId, std::string_view body,
                        platform::Flush flush) {
  std::string id = entryID(kind, method, path, sessionId, body);
  if (auto made = platform::makeDirs(pendingDir(base)); !made) return fail(made.error());
  const std::filesystem::path file = pendingDir(base) / (id + std::string(kEntrySuffix));

  // The id is a hash of the whole request, so a file of this name is the same request and keeps
  // its attempts and creation time. One that cannot be decoded makes the call fail and is not
  // overwritten. Only a not-found error leads on to writing.
  if (auto existing = platform::readFile(file)) {
    auto entry = decodeEntry(*existing);
    if (!entry) return fail(entry.error());
    return Pending{std::move(*entry), file};
  } else if (!existing.error().is(ErrorKind::kNotFound)) {
    return fail(existing.error());
  }

  // The file path was built from `id` above, so the string can be moved from here.
  Entry entry{.id = std::move(id),
              .kind = std::string(kind),
              .method = std::string(method),
              .path = std::string(path),
              .sessionId = std::string(sessionId),
              .bodyB64 = base64Encode(body),
              .createdAt = Timestamp::nowUtc(),
              .attempts = 0,
              .lastAttemptAt = {},
              .lastError = {}};
  if (auto written = writeEntry(file, entry, flush); !written) return fail(written.error());
  (void)Prune(base, kMaxEntries, kMaxBytes);
  // Reached only after a successful write, so duplicates and failed writes do not raise the
  // counter.
  addToCounter(base, &RuntimeCounters::enqueued);
  return Pending{std::move(entry), file};
}

Result<std::vector<Pending>> List(const std::filesystem::path& base, std::size_t limit) {
  const std::filesystem::path dir = pendingDir(base);
  std::vector<Pending> pending;
  const std::error_code code = forEachEntryFile(dir, [&](const std::filesystem::directory_entry& file) {
    // A file that vanished or does not decode is passed over, so one bad entry cannot fail the
    // whole listing.
    if (auto entry = readEntry(file.path())) pending.push_back(Pending{std::move(*entry), file.path()});
    return true;
  });
  if (code) return fail(fileSystemError("open", dir, code));

  // Stable, so entries with equal creation times keep the order in which the folder listed them.
  std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
    return a.entry.createdAt.utc < b.entry.createdAt.utc;
  });
  // Cut after sorting, since the folder's order says nothing about age; even a limit of 1 reads
  // every entry.
  if (limit > 0 && limit < pending.size()) pending.resize(limit);
  return pending;
}

bool ShouldAttempt(const Timestamp& now, const Entry& entry) {
  if (entry.attempts <= 0 || entry.lastAttemptAt.isZero()) return true;
  // Four failures give a shift of 3 and a wait of 8 s; nine or more stay at 8, or 256 s. The cap
  // also keeps a large count read from a file from shifting past the width of the integer. The
  // test above rules out a negative shift.
  const std::int64_t shift = std::min(entry.attempts - 1, kMaxBackoffShift);
  return now.utc - entry.lastAttemptAt.utc >= std::chrono::seconds(std::int64_t{1} << shift);
}

Status RecordFailure(const std::filesystem::path& pendingPath, std::string_view message,
                     platform::Flush flush) {
  // Works from the file and not from the caller's copy, which therefore still shows the old
  // attempt count afterwards. If the entry is gone, the error is returned and no file is created.
  auto entry = readEntry(pendingPath);
  if (!entry) return fail(entry.error());
  entry->attempts += 1;
  entry->lastAttemptAt = Timestamp::nowUtc();
  entry->lastError = std::string(message.substr(0, kMaxErrorBytes));
  if (auto written = writeEntry(pendingPath, *entry, flush); !written) return written;
  addToCounter(baseOfEntry(pendingPath), &RuntimeCounters::failed);
  return {};
}

Status MarkDelivered(const std::filesystem::path& pendingPath) {
  std::error_code code;
  const bool removed = std::filesystem::remove(pendingPath, code);
  if (code) return fail(fileSystemError("remove", pendingPath, code));
  // Removing a missing file returns false without an error, so when two processes deliver the same
  // entry only the one that removed it counts it.
  if (removed) addToCounter(baseOfEntry(pendingPath), &RuntimeCounters::delivered);
  return {};
}

Status Prune(const std::filesystem::path& base, std::size_t entryLimit, std::uintmax_t byteLimit) {
  if (fitsBounds(pendingDir(base), entryLimit, byteLimit)) return {};
  // A limit of 0 asks for all entries, oldest first, and `files` below keeps that order.
  auto pending = List(base, 0);
  if (!pending) return fail(pending.error());

  struct SizedFile {
    std::filesystem::path path;
    std::uintmax_t size;
  };
  std::vector<SizedFile> files;
  std::uintmax_t total = 0;
  for (const Pending& item : *pending) {
    std::error_code code;
    const std::uintmax_t size = std::filesystem::file_size(item.path, code);
    // A file that can no longer be measured is left out of both the count and the total, so it is
    // not considered for removal.
    if (code) continue;
    files.push_back({item.path, size});
    total += size;
  }

  std::size_t count = files.size();
  for (const SizedFile& oldest : files) {
    // Both bounds are checked before each removal: 1002 small entries against a limit of 1000 lose
    // the two oldest, and the loop ends at the third.
    if (count <= entryLimit && total <= byteLimit) break;
    (void)platform::removeFile(oldest.path);
    --count;
    total -= oldest.size;
  }
  return {};
}

Result<SpoolStats> Stats(const std::filesystem::path& base) {
  auto counters = readCounters(base);
  if (!counters) return fail(counters.error());
  auto pending = List(base, 0);
  if (!pending) return fail(pending.error());

  SpoolStats stats{.updatedAt = counters->updatedAt,
                   .enqueued = counters->enqueued,
                   .delivered = counters->delivered,
                   .failed = counters->failed,
                   .pendingCount = static_cast<std::int64_t>(pending->size())};
  if (!pending->empty()) {
    // List sorts by creation time, so the front entry is the oldest.
    const Entry& oldest = pending->front().entry;
    const auto age =
        std::chrono::duration_cast<std::chrono::seconds>(Timestamp::nowUtc().utc - oldest.createdAt.utc);
    // A creation time ahead of the current clock gives a negative age, reported as 0.
    stats.oldestPendingAgeSec = std::max<std::int64_t>(age.count(), 0);
    stats.oldestPendingAttempts = oldest.attempts;
  }
  return stats;
}

Result<std::string> Body(const Entry& entry) {
  if (auto body = base64Decode(entry.bodyB64)) return std::move(*body);
  return fail("illegal base64 data at input byte " + std::to_string(base64FaultOffset(entry.bodyB64)));
}

}  // namespace veze::spool
