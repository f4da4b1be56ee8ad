#include "telemetry/scan_mark.h"

#include <algorithm>
#include <vector>

#include "base/crypto.h"
#include "base/json_read.h"
#include "base/json_writer.h"
#include "platform/files.h"

namespace veze::telemetry {
namespace {

constexpr std::uint64_t kTailBytes = 4096;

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
  if (!fields.int64("offset", offset) || offset < 0 || !fields.string("tail_sha256", mark.tailSha256)) {
    return std::nullopt;
  }
  mark.offset = static_cast<std::uint64_t>(offset);
  return mark;
}

Status saveScanMark(const std::filesystem::path& path, const ScanMark& mark) {
  json::Writer w;
  w.beginObject();
  w.key("offset").unsignedInteger(mark.offset);
  w.key("tail_sha256").string(mark.tailSha256);
  w.endObject();
  auto encoded = w.finish();
  if (!encoded) return fail(encoded.error());
  // Written in place, without the sync of an atomic replace: a torn or
  // lost mark only fails its own check, and the next run reads the whole
  // file again. Waiting for the disk here would hold up every Stop hook.
  return platform::writeFile(path, *encoded, 0600);
}

std::optional<ScanMark> markAt(platform::InputFile& file, std::uint64_t offset) {
  const std::uint64_t length = std::min(offset, kTailBytes);
  std::vector<char> tail(length);
  if (!file.seek(offset - length)) return std::nullopt;
  auto got = file.read(tail);
  if (!got || *got != tail.size()) return std::nullopt;
  return ScanMark{.offset = offset, .tailSha256 = crypto::sha256Hex({tail.data(), tail.size()})};
}

std::uint64_t positionForScan(platform::InputFile& file, const std::optional<ScanMark>& mark) {
  if (mark && mark->offset > 0) {
    auto current = markAt(file, mark->offset);
    if (current && current->tailSha256 == mark->tailSha256 && file.seek(mark->offset)) return mark->offset;
  }
  (void)file.seek(0);
  return 0;
}

}  // namespace veze::telemetry
