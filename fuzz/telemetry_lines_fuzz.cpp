// libFuzzer target for the telemetry readers: any bytes as a Claude Code
// transcript or a Copilot event log must read without crashing, throwing or
// leaking; a successful transcript scan may resume only inside the input,
// and Copilot's final usage never holds a negative count.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "telemetry/copilot_log.h"
#include "telemetry/transcript.h"

namespace {

std::FILE* open(const std::uint8_t* data, std::size_t size) {
  // fmemopen refuses an empty buffer; an empty file reads the same.
  static const char empty = 0;
  return fmemopen(size ? const_cast<std::uint8_t*>(data) : (std::uint8_t*)&empty, size ? size : 1, "rb");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veze::telemetry;
  if (std::FILE* file = open(data, size)) {
    auto scan = parseTelemetryTurns(file);
    if (scan && scan->resumeOffset > size) std::abort();
    std::fclose(file);
  }
  if (std::FILE* file = open(data, size)) {
    (void)parseCopilotTranscriptTurns(file);
    std::fclose(file);
  }
  if (std::FILE* file = open(data, size)) {
    const CopilotSessionFinal final = parseCopilotSessionFinal(file);
    for (const auto& m : final.models) {
      if (m.input < 0 || m.output < 0 || m.cacheRead < 0 || m.cacheWrite < 0 || m.turns < 0) std::abort();
    }
    if (final.hasUsage() && final.primaryModel.empty()) std::abort();
    std::fclose(file);
  }
  return 0;
}
