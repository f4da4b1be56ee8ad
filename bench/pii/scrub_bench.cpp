#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "pii/scrub.h"

namespace {

// Pieces of what prompts and serialised tool inputs look like: prose, code,
// compiler output with paths, hook JSON, a diff.
constexpr std::array<std::string_view, 5> kCleanPieces = {
    "Please refactor the session heartbeat so that it pauses after ten minutes of idle time. The current "
    "implementation polls every 10 seconds and rewrites the state file even when nothing changed, which "
    "wakes the disk on laptops. Keep the public interface stable and add tests for the idle watchdog.\n",
    "for (const auto& entry : std::filesystem::directory_iterator(spoolDir)) {\n"
    "  if (!entry.is_regular_file()) continue;\n"
    "  auto body = readFile(entry.path());\n"
    "  if (!body) return fail(\"read spool entry\", body.error());\n"
    "  pending.push_back(Entry{entry.path().filename().string(), std::move(*body)});\n"
    "}\n",
    "/home/dev/work/veze/src/transport/signing_client.cpp:118:7: error: no matching function for call to "
    "'Client::Do(const Request&, std::chrono::seconds)'\n"
    "/home/dev/work/veze/src/transport/client.h:42:10: note: candidate expects 3 arguments, 2 provided\n",
    R"({"session_id":"7d9c2f4e-1b3a-4c5d-8e6f-0a1b2c3d4e5f","tool_name":"Bash","tool_input":)"
    R"({"command":"git diff --stat HEAD~3 -- src/","description":"Show recent changes"}})"
    "\n",
    "@@ -12,7 +12,9 @@ int64_t nextSequence(SequenceTable& table, std::string_view session) {\n"
    "-  return ++table[session];\n"
    "+  std::lock_guard lock(table.mutex);\n"
    "+  return ++table.counters[std::string(session)];\n",
};

// One of each kind of personal data, dropped in after every few kilobytes.
constexpr std::string_view kPersonalPiece =
    "Contact jane.doe@example.com about invoice 2291; SSN 123-45-6789, card 4111 1111 1111 1111.\n"
    "export AWS_ACCESS_KEY_ID=AKIAIOSFODNN7EXAMPLE\n"
    "db password: \"hunter2hunter2x\"\n"
    "Authorization: Bearer eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0."
    "SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c\n"
    "-----BEGIN PRIVATE KEY-----\n"
    "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7\n"
    "-----END PRIVATE KEY-----\n"
    "nonce Zx81QmPq0rT5vW2yB7nK4sL9dF3gH6jC\n";

std::string buildText(std::size_t size, bool withPersonalData) {
  std::string text;
  text.reserve(size + 4096);
  for (std::size_t piece = 0; text.size() < size; ++piece) {
    text.append(kCleanPieces[piece % kCleanPieces.size()]);
    if (withPersonalData && piece % 8 == 7) text.append(kPersonalPiece);
  }
  text.resize(size);
  return text;
}

const std::string& textFor(std::size_t size, bool withPersonalData) {
  static std::map<std::pair<std::size_t, bool>, std::string> texts;
  auto [it, inserted] = texts.try_emplace({size, withPersonalData});
  if (inserted) it->second = buildText(size, withPersonalData);
  return it->second;
}

void BM_Scrub(benchmark::State& state) {
  const std::string& text = textFor(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  benchmark::DoNotOptimize(veze::pii::Scrub(""));  // compiles the patterns outside the timing
  for (auto _ : state) {
    benchmark::DoNotOptimize(veze::pii::Scrub(text));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

BENCHMARK(BM_Scrub)
    ->ArgNames({"bytes", "pii"})
    ->ArgsProduct({{1 << 20, 10 << 20}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
