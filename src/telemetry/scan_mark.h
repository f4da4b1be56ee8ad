// How far a transcript was already scanned, kept beside its cursor so a
// rescan reads only what was appended since. The mark names the offset and
// a digest of the bytes just before it; a file that no longer holds those
// bytes there (rewritten, truncated, replaced) is scanned from the start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/error.h"
#include "platform/input_file.h"

namespace veze::telemetry {

struct ScanMark {
  std::uint64_t offset = 0;
  // CRC-32 of up to 4 KiB before offset: it only tells whether the file
  // still holds what was scanned, against accidents, not against anyone.
  std::uint32_t tailCrc32 = 0;
};

// The mark file that belongs to a cursor file.
std::filesystem::path scanMarkPath(const std::filesystem::path& cursorFile);
// nullopt when missing or unreadable.
std::optional<ScanMark> loadScanMark(const std::filesystem::path& path);
Status saveScanMark(const std::filesystem::path& path, const ScanMark& mark);
// The mark for `offset` in `file`; nullopt when those bytes cannot be read.
std::optional<ScanMark> markAt(platform::InputFile& file, std::uint64_t offset);
// Where a scan of `file` may start: the mark's offset when the file still
// holds the marked bytes, else 0. Leaves the file positioned there.
std::uint64_t positionForScan(platform::InputFile& file, const std::optional<ScanMark>& mark);

}  // namespace veze::telemetry
