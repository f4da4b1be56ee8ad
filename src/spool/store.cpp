// Spool layout, whole-file replacement and the counters file.

#include "spool/store.h"

#include "platform/files.h"

namespace veze::spool {

std::filesystem::path spoolDir(const std::filesystem::path& base) { return base / "spool"; }
std::filesystem::path pendingDir(const std::filesystem::path& base) { return spoolDir(base) / "pending"; }
std::filesystem::path statsPath(const std::filesystem::path& base) { return spoolDir(base) / "stats.json"; }

std::filesystem::path baseOfEntry(const std::filesystem::path& pendingPath) {
  return pendingPath.parent_path().parent_path().parent_path();
}

Status writeSpoolFile(const std::filesystem::path& path, std::string_view bytes, platform::Flush flush) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  return platform::writeFileVia(path, temporary, bytes, 0600, flush);
}

Error fileSystemError(std::string_view op, const std::filesystem::path& path, const std::error_code& code) {
  std::string reason = code.message();
  // System texts start with a capital; our messages continue in lower case.
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z')
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  const std::u8string text = path.u8string();  // UTF-8 whatever the narrow code page
  return Error(std::string(op) + " " + std::string(text.begin(), text.end()) + ": " + reason,
               code == std::errc::no_such_file_or_directory ? ErrorKind::kNotFound : ErrorKind::kGeneric);
}

Result<RuntimeCounters> readCounters(const std::filesystem::path& base) {
  auto bytes = platform::readFile(statsPath(base));
  if (!bytes) {
    if (bytes.error().is(ErrorKind::kNotFound)) return RuntimeCounters{};
    return fail(bytes.error());
  }
  return decodeCounters(*bytes);
}

void addToCounter(const std::filesystem::path& base, std::int64_t RuntimeCounters::*counter) {
  if (base.empty()) return;
  auto counters = readCounters(base);
  if (!counters) return;  // a corrupt file freezes the counters rather than resetting them
  ++((*counters).*counter);
  counters->updatedAt = Timestamp::nowUtc();
  if (!platform::makeDirs(spoolDir(base))) return;
  // Counter updates may be lost by design (concurrent writers race), so
  // they are not worth a flush to disk on every hook; entries are.
  if (auto bytes = encodeCounters(*counters)) {
    (void)writeSpoolFile(statsPath(base), *bytes, platform::Flush::kUnflushed);
  }
}

}  // namespace veze::spool
