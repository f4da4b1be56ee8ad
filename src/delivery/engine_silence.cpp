// Reading and writing the silent-engine file.

#include "delivery/engine_silence.h"

#include <algorithm>

#include "base/json_read.h"
#include "base/json_writer.h"
#include "platform/files.h"

namespace veze::delivery {

std::optional<EngineSilence> readSilence(const std::filesystem::path& dataDir) {
  auto bytes = platform::readFile(dataDir / kSilenceFile);
  if (!bytes) return std::nullopt;
  auto document = json::parse(*bytes);
  if (!document || !document->is_object()) return std::nullopt;
  json::FieldReader reader(*document, "EngineSilence");
  Timestamp probedAt;
  std::int64_t pauseMs = 0;
  const bool complete = reader.time("probed_at", probedAt) && reader.int64("pause_ms", pauseMs);
  // The && stops at the first field that fails to read. A zero or negative pause counts as no
  // record at all.
  if (!complete || reader.error() || pauseMs <= 0) return std::nullopt;
  // The cap bounds what a file can impose: a pause_ms of 900000 is read as 300000, which also
  // keeps the doubling in nextSilence small.
  return EngineSilence{.probedAt = probedAt,
                       .pause = std::min(std::chrono::milliseconds(pauseMs), kLongestSilencePause)};
}

// The start is included and the end is not: a 5000 ms pause from 12:00:00 no longer runs at
// 12:00:05.
bool pauseRuns(const EngineSilence& silence, const Timestamp& now) {
  return now.utc >= silence.probedAt.utc && now.utc < silence.probedAt.utc + silence.pause;
}

EngineSilence nextSilence(const std::optional<EngineSilence>& previous, const Timestamp& now) {
  // Repeated silence gives 5, 10, 20, 40, 80 and 160 seconds, then 300, since 320 exceeds the cap.
  const std::chrono::milliseconds pause =
      previous ? std::min(previous->pause * 2, kLongestSilencePause) : kFirstSilencePause;
  return EngineSilence{.probedAt = now, .pause = pause};
}

Status writeSilence(const std::filesystem::path& dataDir, const EngineSilence& silence) {
  json::Writer writer;
  writer.beginObject()
      .key("probed_at")
      .string(formatRfc3339Nano(silence.probedAt))
      .key("pause_ms")
      .integer(silence.pause.count())
      .endObject();
  auto bytes = writer.finish();
  if (!bytes) return fail(bytes.error());
  // The folder has to exist before the atomic write can place its temporary sibling there.
  if (auto made = platform::makeDirs(dataDir, 0700); !made) return made;
  return platform::writeFileAtomic(dataDir / kSilenceFile, *bytes, 0600);
}

Status clearSilence(const std::filesystem::path& dataDir) {
  return platform::removeFile(dataDir / kSilenceFile);
}

}  // namespace veze::delivery
