// The whole-transcript scan in process, without start-up or the disk: a
// 32 MB transcript shaped as Claude Code writes them (an assistant call
// split over three lines among prompts, attachments, large tool results
// and bookkeeping) read from memory in the reader's blocks. Beside it the
// floors it is measured against: copying the blocks alone, and the copy
// plus the candidate-line search.
#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "telemetry/line_reader.h"
#include "telemetry/needle.h"
#include "telemetry/transcript.h"

namespace veze::telemetry {
namespace {

constexpr std::size_t kTranscriptBytes = 32'000'000;

const std::string& transcript() {
  static const std::string text = [] {
    const std::string filler = [] {
      std::string words;
      while (words.size() < 1200) words += "lorem ipsum dolor sit amet, \\\"quoted\\\" text ";
      return words;
    }();
    std::string out;
    for (int n = 0; out.size() < kTranscriptBytes; ++n) {
      const std::string ts = fmt::format("2026-03-01T10:{:02}:{:02}.000Z", n / 60 % 60, n % 60);
      out += fmt::format(
          R"({{"type":"user","uuid":"u-{}","timestamp":"{}","message":{{"role":"user","content":"{}"}}}})"
          "\n",
          n, ts, filler.substr(0, 300 + n % 500));
      out += fmt::format(R"({{"type":"attachment","uuid":"a-{}","attachment":{{"content":"{}"}}}})"
                         "\n",
                         n, filler.substr(0, 900));
      for (int k = 0; k < 3; ++k) {
        out += fmt::format(
            R"({{"parentUuid":"u-{0}","type":"assistant","uuid":"c-{0}-{1}","timestamp":"{2}","requestId":"req_{0}",)"
            R"("message":{{"id":"msg_{0}","type":"message","role":"assistant","model":"claude-sonnet-4-5",)"
            R"("content":[{{"type":"text","text":"{3}"}}],"usage":{{"input_tokens":{4},)"
            R"("cache_creation_input_tokens":12,"cache_read_input_tokens":3400,"output_tokens":{5}}}}}}})"
            "\n",
            n, k, ts, filler.substr(0, 200 + 400 * k), 10 + n % 90, 50 + n % 900);
      }
      std::string result;
      for (int r = 0; r < 20; ++r) result += filler;
      out += fmt::format(
          R"({{"type":"user","uuid":"r-{}","message":{{"content":[{{"type":"tool_result","content":"{}"}}]}}}})"
          "\n",
          n, result);
      out += fmt::format(R"({{"type":"system","uuid":"s-{}","subtype":"cost-state"}})"
                         "\n",
                         n);
    }
    return out;
  }();
  return text;
}

ReadBytes fromMemory(std::string_view data) {
  return [data](std::span<char> into) mutable -> Result<std::size_t> {
    const std::size_t count = std::min(into.size(), data.size());
    std::memcpy(into.data(), data.data(), count);
    data.remove_prefix(count);
    return count;
  };
}

void copyFloor(benchmark::State& state) {
  std::string block(LineReader::kBlock, '\0');
  for (auto _ : state) {
    auto source = fromMemory(transcript());
    while (*source(block) == block.size()) benchmark::DoNotOptimize(block.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * transcript().size()));
}
BENCHMARK(copyFloor)->Unit(benchmark::kMillisecond);

void candidateSearch(benchmark::State& state) {
  const Needle needle("\"assistant\"");
  std::size_t candidates = 0;
  for (auto _ : state) {
    LineReader reader(fromMemory(transcript()));
    candidates = 0;
    while (auto line = reader.nextContaining(needle)) {
      if (!*line) break;
      ++candidates;
    }
  }
  state.counters["candidates"] = static_cast<double>(candidates);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * transcript().size()));
}
BENCHMARK(candidateSearch)->Unit(benchmark::kMillisecond);

void wholeScan(benchmark::State& state) {
  std::size_t turns = 0;
  for (auto _ : state) {
    auto scan = parseTelemetryTurns(fromMemory(transcript()));
    turns = scan ? scan->turns.size() : 0;
  }
  state.counters["turns"] = static_cast<double>(turns);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * transcript().size()));
}
BENCHMARK(wholeScan)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veze::telemetry
