#include "telemetry/scan_mark.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "base/json_read.h"
#include "base/json_writer.h"
#include "platform/files.h"

namespace veze::telemetry {
namespace {

constexpr std::uint64_t kTailBytes = 4096;
// Marks of earlier versions named a SHA-256 digest instead: without this
// field they are unreadable, and the next run reads the whole file.
constexpr std::string_view kTailKey = "tail_crc32";

std::uint32_t crc32Of(std::span<const char> bytes) {
  return static_cast<std::uint32_t>(
      crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

}  // namespace

std::filesystem::path scanMarkPath(const std::filesystem::path& cursorFile) {
  auto path = cursorFile;
  path.replace_extension(".scan");
  return path;
}

std::optional<ScanMark> loadScanMark(const std::filesystem::path& path) {
  auto text = platform::readFile(path);
  if (!text) return std::nullopt;
  auto document = json::parse(*text);
  if (!document) return std::nullopt;
  json::FieldReader fields(*document, "telemetry.ScanMark");
  ScanMark mark;
  std::int64_t offset = -1;
  std::int64_t tail = -1;
  if (!fields.int64("offset", offset) || offset < 0 || !fields.int64(kTailKey, tail) || tail < 0 ||
      tail > UINT32_MAX) {
    return std::nullopt;
  }
  mark.offset = static_cast<std::uint64_t>(offset);
  mark.tailCrc32 = static_cast<std::uint32_t>(tail);
  return mark;
}

Status saveScanMark(const std::filesystem::path& path, const ScanMark& mark) {
  json::Writer w;
  w.beginObject();
  w.key("offset").unsignedInteger(mark.offset);
  w.key(kTailKey).unsignedInteger(mark.tailCrc32);
  w.endObject();
  auto encoded = w.finish();
  if (!encoded) return fail(encoded.error());
  // Written in place, without the sync of an atomic replace: a torn or
  // lost mark only fails its own check, and the next run reads the whole
  // file again. Waiting for the disk here would hold up every Stop hook.
  return platform::overwriteFile(path, *encoded, 0600);
}

std::optional<ScanMark> markAt(platform::InputFile& file, std::uint64_t offset) {
  const std::uint64_t length = std::min(offset, kTailBytes);
  std::vector<char> tail(length);
  if (!file.seek(offset - length)) return std::nullopt;
  auto got = file.read(tail);
  if (!got || *got != tail.size()) return std::nullopt;
  return ScanMark{.offset = offset, .tailCrc32 = crc32Of(tail)};
}

std::uint64_t positionForScan(platform::InputFile& file, const std::optional<ScanMark>& mark) {
  if (mark && mark->offset > 0) {
    auto current = markAt(file, mark->offset);
    if (current && current->tailCrc32 == mark->tailCrc32 && file.seek(mark->offset)) return mark->offset;
  }
  (void)file.seek(0);
  return 0;
}

}  // namespace veze::telemetry
