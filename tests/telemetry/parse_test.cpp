// Turns from Claude Code transcripts and Copilot event logs, against files
// the real tools wrote and against the malformed input they must survive.
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "telemetry/copilot_log.h"
#include "telemetry/line_reader.h"
#include "telemetry/transcript.h"
#include "telemetry_fixture.h"

namespace veze::telemetry {
namespace {

using test::fileWith;
using test::sample;

std::vector<TelemetryTurn> transcriptTurns(std::string_view content) {
  auto file = fileWith(content);
  auto scan = parseTelemetryTurns(file.get());
  EXPECT_TRUE(scan.has_value()) << scan.error().message();
  return scan ? scan->turns : std::vector<TelemetryTurn>{};
}

std::vector<TelemetryTurn> copilotTurns(std::string_view content) {
  auto file = fileWith(content);
  auto turns = parseCopilotTranscriptTurns(file.get());
  EXPECT_TRUE(turns.has_value()) << turns.error().message();
  return turns ? *turns : std::vector<TelemetryTurn>{};
}

TEST(LineReader, SplitsAtLineFeedsDropsCarriageReturnsAndGrowsForLongLines) {
  const std::string longLine(300 * 1024, 'a');
  auto file = fileWith("one\r\n\n" + longLine + "\nlast");
  LineReader reader(file.get());
  std::vector<std::pair<std::string, std::uint64_t>> lines;
  for (;;) {
    auto next = reader.next();
    ASSERT_TRUE(next.has_value());
    if (!*next) break;
    lines.emplace_back(std::string((*next)->text), (*next)->offset);
  }
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], std::make_pair(std::string("one"), std::uint64_t{0}));
  EXPECT_EQ(lines[1], std::make_pair(std::string(), std::uint64_t{5}));
  EXPECT_EQ(lines[2].first, longLine);
  EXPECT_EQ(lines[3], std::make_pair(std::string("last"), std::uint64_t{6 + longLine.size() + 1}));
}

TEST(LineReader, NextContainingFindsOnlyMatchingLinesAcrossBufferRefills) {
  // Filler lines fill several buffers; the needle straddles refills.
  std::string filler;
  while (filler.size() < 3 * LineReader::kInitialBuffer) filler += std::string(999, 'f') + "\n";
  const std::string hitLine = "{\"x\":\"needle\"}";
  const std::string content = filler + hitLine + "\r\n" + filler + "tail needle";
  auto file = fileWith(content);
  LineReader reader(file.get());
  const Needle needle("needle");

  auto first = reader.nextContaining(needle);
  ASSERT_TRUE(first.has_value() && first->has_value());
  EXPECT_EQ((*first)->text, hitLine);
  EXPECT_EQ((*first)->offset, filler.size());
  EXPECT_EQ(reader.completeUpTo(), filler.size() + hitLine.size() + 2);

  auto last = reader.nextContaining(needle);
  ASSERT_TRUE(last.has_value() && last->has_value());
  EXPECT_EQ((*last)->text, "tail needle");
  EXPECT_FALSE((*last)->terminated);
  EXPECT_EQ(reader.completeUpTo(), content.size() - 11);
  EXPECT_FALSE(*reader.nextContaining(needle));
}

// The recorded session: one call answered with thinking, text and a tool
// call (three lines repeating its usage), one final answer. Claude Code's
// own totals for it were input 306, cache creation 62, cache read 154,
// output 195.
TEST(TranscriptTurns, RealTranscriptGivesOneTurnPerCallMatchingTheToolsTotals) {
  auto turns = transcriptTurns(sample("claude-transcript.jsonl"));

  ASSERT_EQ(turns.size(), 2u);
  std::int64_t in = 0, out = 0, cacheRead = 0, cacheWrite = 0;
  for (const auto& turn : turns) {
    in += turn.tokensIn - turn.cacheCreationTokens;
    out += turn.tokensOut;
    cacheRead += turn.cacheTokensRead;
    cacheWrite += turn.cacheCreationTokens;
  }
  EXPECT_EQ(in, 306);
  EXPECT_EQ(cacheWrite, 62);
  EXPECT_EQ(cacheRead, 154);
  EXPECT_EQ(out, 195);
  EXPECT_EQ(turns[0].uuid, "62ef6dc8-d474-4d5e-b591-72d64ffbaaf3");
}

TEST(TranscriptTurns, CallsAreKeyedByMessageAndRequestAndTakeTheFullestUsage) {
  const std::string lines =
      R"({"type":"assistant","uuid":"a","requestId":"r1","message":{"id":"m","model":"c","usage":{"input_tokens":4,"output_tokens":1}}})"
      "\n"
      R"({"type":"assistant","uuid":"b","requestId":"r1","message":{"id":"m","model":"c","usage":{"input_tokens":4,"output_tokens":9}}})"
      "\n"
      R"({"type":"assistant","uuid":"c","requestId":"r2","message":{"id":"m","model":"c","usage":{"input_tokens":6,"output_tokens":2}}})"
      "\n"
      R"({"type":"assistant","uuid":"d","message":{"model":"c","usage":{"input_tokens":1}}})"
      "\n"
      R"({"type":"assistant","uuid":"e","message":{"model":"c","usage":{"input_tokens":1}}})";
  auto turns = transcriptTurns(lines);

  ASSERT_EQ(turns.size(), 4u);
  EXPECT_EQ(turns[0].uuid, "a");
  EXPECT_EQ(turns[0].tokensOut, 9);
  EXPECT_EQ(turns[1].uuid, "c");
  EXPECT_EQ(turns[2].uuid, "d");
  EXPECT_EQ(turns[3].uuid, "e");
}

TEST(TranscriptTurns, LinesThatAreNoModelTurnAreSkipped) {
  const std::vector<std::string> skipped = {
      R"({"type":"user","uuid":"u","message":{"model":"c","usage":{"input_tokens":5}}})",
      R"({"type":"assistant","uuid":"u","message":{"model":"c"}})",
      R"({"type":"assistant","uuid":"u","message":{"model":"c","usage":null}})",
      R"({"type":"assistant","uuid":"u","message":{"model":"c","usage":{"cache_read_input_tokens":50}}})",
      R"({"type":"assistant","uuid":"u","message":{"model":"<synthetic>","usage":{"input_tokens":5}}})",
      R"({"type":"assistant","uuid":"u","message":{"model":"c","usage":{"input_tokens":99999999999999999999}}})",
      R"({"type":"assistant","uuid":"u","message":{"model":"c","usage":{"input_tokens":"5"}}})",
      R"({"type":"assistant","uuid":7,"message":{"model":"c","usage":{"input_tokens":5}}})",
      R"({"type":"assistant","uuid":"u","message":{"model":"c","usage":{"input_tokens":5}}} trailing)",
      R"({"type":"assistant","uuid":"u","message":{"model":"c","usage":{"input_tokens":5})",
      R"(["assistant"])",
      R"({"type":"Assistant ","uuid":"u","message":{"model":"c","usage":{"input_tokens":5}}})",
  };
  for (const auto& line : skipped) EXPECT_TRUE(transcriptTurns(line + "\n").empty()) << line;
}

TEST(TranscriptTurns, NegativeAndHugeCountsDoNotOverflow) {
  auto turns = transcriptTurns(
      R"({"type":"assistant","uuid":"u","message":{"model":"c","usage":{"input_tokens":9223372036854775807,"cache_creation_input_tokens":5,"output_tokens":-3}}})");
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_EQ(turns[0].tokensIn, INT64_MAX);
  EXPECT_EQ(turns[0].tokensOut, -3);
}

TEST(TranscriptTurns, ResumeOffsetPointsAtTheLastCallsFirstLine) {
  const std::string first =
      R"({"type":"assistant","uuid":"a","message":{"id":"m1","model":"c","usage":{"input_tokens":1}}})"
      "\n";
  const std::string second =
      R"({"type":"assistant","uuid":"b","message":{"id":"m2","model":"c","usage":{"input_tokens":1}}})"
      "\n";
  auto file = fileWith(first + second + R"({"type":"user"})" + "\n" + R"({"partial)");
  auto scan = parseTelemetryTurns(file.get());
  ASSERT_TRUE(scan.has_value());
  EXPECT_EQ(scan->resumeOffset, first.size());

  auto noTurns = fileWith(std::string(R"({"type":"user"})") + "\n" + R"({"partial)");
  EXPECT_EQ(parseTelemetryTurns(noTurns.get())->resumeOffset, 16u);
}

// The recorded Copilot session: two model calls, each with a usage record
// and an assistant message naming the same call.
TEST(CopilotTurns, RealLogGivesTheUsageRecordsOnce) {
  auto turns = copilotTurns(sample("copilot-events.jsonl"));

  ASSERT_EQ(turns.size(), 2u);
  EXPECT_EQ(turns[0].uuid, "chatcmpl-scripted-1");
  EXPECT_EQ(turns[0].model, "gpt-4.1");
  EXPECT_EQ(turns[0].tokensIn, 103);
  EXPECT_EQ(turns[0].tokensOut, 95);
  EXPECT_EQ(turns[0].cacheTokensRead, 52);
  EXPECT_EQ(turns[0].cacheCreationTokens, 0);
  EXPECT_EQ(turns[1].tokensIn, 203);
  EXPECT_EQ(turns[1].tokensOut, 100);
}

TEST(CopilotTurns, AssistantMessagesWithoutAUsageRecordStayTurns) {
  const std::string log =
      R"({"type":"assistant.message","timestamp":"t1","data":{"messageId":"m1","model":" gpt-5 ","outputTokens":12}})"
      "\n"
      R"({"type":"assistant.message","data":{"messageId":"m2","model":"gpt-5","outputTokens":0}})"
      "\n"
      R"({"type":"assistant.message","data":{"messageId":"m3","model":" ","outputTokens":4}})"
      "\n"
      R"({"type":"assistant.message","data":{"messageId":"m4","model":"gpt-5","outputTokens":"4"}})"
      "\n"
      R"({"type":"assistant.message","data":{"messageId":"m5","model":"gpt-5","outputTokens":8,"apiCallId":"x"}})"
      "\n"
      R"({"type":"session.usage_record","data":{"usage":{"model":"gpt-5","inputTokens":10,"outputTokens":8,"cacheReadTokens":30,"cacheWriteTokens":-2,"apiCallId":"x"}}})"
      "\n"
      R"({"type":"session.usage_record","data":{"usage":{"model":"","inputTokens":10,"apiCallId":"y"}}})"
      "\nnot json at all assistant.message\n";
  auto turns = copilotTurns(log);

  ASSERT_EQ(turns.size(), 2u);
  EXPECT_EQ(turns[0].uuid, "m1");
  EXPECT_EQ(turns[0].model, "gpt-5");
  EXPECT_EQ(turns[0].tokensOut, 12);
  EXPECT_EQ(turns[0].tokensIn, 0);
  EXPECT_EQ(turns[0].timestamp, "t1");
  EXPECT_EQ(turns[1].uuid, "x");
  EXPECT_EQ(turns[1].tokensIn, 0);  // never below zero
  EXPECT_EQ(turns[1].cacheTokensRead, 30);
  EXPECT_EQ(turns[1].cacheCreationTokens, 0);
}

TEST(CopilotTurns, ALineOverTenMebibytesIsAnError) {
  auto file = fileWith(std::string(LineReader::kMaxLine + 1, 'x'));
  EXPECT_FALSE(parseCopilotTranscriptTurns(file.get()).has_value());
}

}  // namespace
}  // namespace veze::telemetry
