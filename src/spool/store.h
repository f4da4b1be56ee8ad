// Paths and file helpers shared by the spool's operations.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error.h"
#include "platform/files.h"
#include "spool/records.h"

namespace veze::spool {

std::filesystem::path spoolDir(const std::filesystem::path& base);
std::filesystem::path pendingDir(const std::filesystem::path& base);
std::filesystem::path statsPath(const std::filesystem::path& base);
// The base that owns an entry file: three levels above it.
std::filesystem::path baseOfEntry(const std::filesystem::path& pendingPath);

// Replaces a spool file whole through "<file>.tmp" (0600), flushed to disk
// unless told otherwise.
Status writeSpoolFile(const std::filesystem::path& path, std::string_view bytes,
                      platform::Flush flush = platform::Flush::kDurable);

// "<op> <path>: <reason>" for a file-system error code.
Error fileSystemError(std::string_view op, const std::filesystem::path& path, const std::error_code& code);

// The counters of a base; a missing file reads as zeros.
Result<RuntimeCounters> readCounters(const std::filesystem::path& base);
// Adds one to a counter, best effort: an empty base or an unreadable
// counters file skips the update, and a failed write is ignored.
void addToCounter(const std::filesystem::path& base, std::int64_t RuntimeCounters::*counter);

}  // namespace veze::spool
