// libFuzzer target for the telemetry readers: any bytes as a Claude Code
// transcript or a Copilot event log must read without crashing, throwing or
// leaking; a successful transcript scan may resume only inside the input,
// and Copilot's final usage never holds a negative count. The first byte
// also picks a needle from the input, whose search must agree with a plain
// find.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "telemetry/copilot_log.h"
#include "telemetry/needle.h"
#include "telemetry/transcript.h"

namespace {

// The input as a file would read, from its start.
veze::telemetry::ReadBytes source(std::string_view data) {
  return [data](std::span<char> into) mutable -> veze::Result<std::size_t> {
    const std::size_t count = std::min(into.size(), data.size());
    std::memcpy(into.data(), data.data(), count);
    data.remove_prefix(count);
    return count;
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace veze::telemetry;
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);
  auto scan = parseTelemetryTurns(source(data));
  if (scan && scan->resumeOffset > size) std::abort();
  if (scan) {
    // With every turn already sent, a rescan finds nothing new yet resumes
    // at the same place.
    CursorSet sent;
    for (const auto& turn : scan->turns) sent.insert(turn.uuid);
    auto again = parseTelemetryTurns(source(data), 0, sent);
    if (!again || !again->turns.empty() || again->resumeOffset != scan->resumeOffset) std::abort();
  }
  (void)parseCopilotTranscriptTurns(source(data));
  const CopilotSessionFinal final = parseCopilotSessionFinal(source(data));
  for (const auto& m : final.models) {
    if (m.input < 0 || m.output < 0 || m.cacheRead < 0 || m.cacheWrite < 0 || m.turns < 0) std::abort();
  }
  if (final.hasUsage() && final.primaryModel.empty()) std::abort();

  if (size > 1) {
    const std::string_view rest = data.substr(1);
    const std::string_view needle = rest.substr(0, std::min<std::size_t>(2 + bytes[0] % 24, rest.size()));
    const std::string_view haystack = rest.substr(needle.size() / 2);
    if (needle.size() >= 2 && Needle(needle).findIn(haystack) != haystack.find(needle)) std::abort();
  }
  return 0;
}
