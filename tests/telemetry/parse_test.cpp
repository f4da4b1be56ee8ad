// Turns from Claude Code transcripts and Copilot event logs, against files
// the real tools wrote and against the malformed input they must survive.
#include <numeric>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "telemetry/copilot_log.h"
#include "telemetry/line_reader.h"
#include "telemetry/transcript.h"
#include "telemetry_fixture.h"

namespace veze::telemetry {
namespace {

using test::bytesWith;
using test::sample;

// Parses content that is expected to be readable. A parse error fails the test and gives an empty
// list, so callers never read a missing value. The message after << is evaluated only on failure,
// when scan does hold an error.
std::vector<TelemetryTurn> transcriptTurns(std::string_view content) {
  auto scan = parseTelemetryTurns(bytesWith(std::string(content)));
  EXPECT_TRUE(scan.has_value()) << scan.error().message();
  return scan ? scan->turns : std::vector<TelemetryTurn>{};
}

// The same for a Copilot log, whose parser returns the turns directly, without a resume offset.
std::vector<TelemetryTurn> copilotTurns(std::string_view content) {
  auto turns = parseCopilotTranscriptTurns(bytesWith(std::string(content)));
  EXPECT_TRUE(turns.has_value()) << turns.error().message();
  return turns ? *turns : std::vector<TelemetryTurn>{};
}

TEST(LineReader, SplitsAtLineFeedsDropsCarriageReturnsAndGrowsForLongLines) {
  const std::string longLine(300 * 1024, 'a');
  LineReader reader(bytesWith("one\r\n\n" + longLine + "\nlast"));
  std::vector<std::pair<std::string, std::uint64_t>> lines;
  for (;;) {
    auto next = reader.next();
    ASSERT_TRUE(next.has_value());
    // The outer result carries a read error; an empty inner value means the end of the input.
    if (!*next) break;
    lines.emplace_back(std::string((*next)->text), (*next)->offset);
  }
  // Offsets count raw bytes, including the carriage return that the text drops. "one\r\n" takes 5
  // bytes, so the empty line starts at 5 and the long one at 6. The last line is returned although
  // no line feed ends it.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], std::make_pair(std::string("one"), std::uint64_t{0}));
  EXPECT_EQ(lines[1], std::make_pair(std::string(), std::uint64_t{5}));
  EXPECT_EQ(lines[2].first, longLine);
  EXPECT_EQ(lines[3], std::make_pair(std::string("last"), std::uint64_t{6 + longLine.size() + 1}));
}

TEST(LineReader, NextContainingFindsOnlyMatchingLinesAcrossBufferRefills) {
  // Filler lines fill several buffers; the needle straddles refills.
  std::string filler;
  while (filler.size() < 3 * LineReader::kBlock) filler += std::string(999, 'f') + "\n";
  const std::string hitLine = "{\"x\":\"needle\"}";
  // One hit ends in "\r\n" and the other ends the input without a line feed, with long stretches
  // of non-matching lines before each.
  const std::string content = filler + hitLine + "\r\n" + filler + "tail needle";
  LineReader reader(bytesWith(content));
  const Needle needle("needle");

  auto first = reader.nextContaining(needle);
  ASSERT_TRUE(first.has_value() && first->has_value());
  EXPECT_EQ((*first)->text, hitLine);
  EXPECT_EQ((*first)->offset, filler.size());
  // The complete part runs past the hit's line ending; the 2 is its carriage return and line feed.
  EXPECT_EQ(reader.completeUpTo(), filler.size() + hitLine.size() + 2);

  auto last = reader.nextContaining(needle);
  ASSERT_TRUE(last.has_value() && last->has_value());
  EXPECT_EQ((*last)->text, "tail needle");
  EXPECT_FALSE((*last)->terminated);
  // An unterminated line does not count as complete, so the mark stays at its start, 11 bytes
  // before the end.
  EXPECT_EQ(reader.completeUpTo(), content.size() - 11);
  // The dereference passes the error layer; the empty value beneath it means there are no more
  // hits.
  EXPECT_FALSE(*reader.nextContaining(needle));
}

// Short lines put the line feeds at every distance from a hit and from the
// end of the buffer: each hit comes back as its whole line at its offset.
TEST(LineReader, NextContainingReturnsWholeLinesWhereverTheFeedsFall) {
  std::string content;
  std::vector<std::pair<std::string, std::uint64_t>> expected;
  for (std::size_t length = 0; length < 40; ++length) {
    std::string line(length, 'x');
    // Every third length gets the needle in its middle: length 0 is the needle alone, and length 6
    // has three x on each side. That makes 14 hits among 40 lines.
    if (length % 3 == 0) line.insert(length / 2, "\"needle\"");
    // Taken before the line is appended, the content's size is the offset of the line's first
    // byte.
    if (line.find("needle") != std::string::npos) expected.emplace_back(line, content.size());
    content += line + "\n";
  }
  LineReader reader(bytesWith(content));
  const Needle needle("\"needle\"");
  std::vector<std::pair<std::string, std::uint64_t>> found;
  // The condition stops on a read error; the end of the input is a valid but empty result and is
  // caught by the break.
  while (auto line = reader.nextContaining(needle)) {
    ASSERT_TRUE(line.has_value());
    if (!*line) break;
    found.emplace_back(std::string((*line)->text), (*line)->offset);
  }
  EXPECT_EQ(found, expected);
}

// A needle cut by the end of a read, in a line longer than a read, at every
// cut: the bytes searched before the cut are searched again where a needle
// may begin, and the lines before it are never taken for hits.
TEST(LineReader, NextContainingFindsANeedleCutByTheEndOfARead) {
  const std::string needle = "\"assistant\"";
  // The needle is 11 bytes with its quotes, so cuts 1 to 10 leave at least one byte on each side.
  for (std::size_t cut = 1; cut < needle.size(); ++cut) {
    const std::string before = "{\"type\":\"user\"}\n" + std::string(LineReader::kBlock / 2, 'u') + "\n";
    // The text before the needle ends cut bytes short of kBlock. With a cut of 3, the first kBlock
    // bytes end in "as and the remaining eight needle bytes come after them.
    std::string hitLine(LineReader::kBlock - before.size() - cut, 'a');
    // Another kBlock of z makes the line longer than a block, so the hit's line feed is not in the
    // next block either.
    hitLine += needle + std::string(LineReader::kBlock, 'z');
    LineReader reader(bytesWith(before + hitLine + "\nlast"));
    auto found = reader.nextContaining(Needle(needle));
    ASSERT_TRUE(found.has_value() && found->has_value()) << cut;
    // The offset must be the start of the whole line, not of the needle or of the second read.
    EXPECT_EQ((*found)->offset, before.size()) << cut;
    EXPECT_EQ((*found)->text.size(), hitLine.size()) << cut;
    // Neither the "user" line nor "last" holds the needle, so a second search must find nothing.
    EXPECT_FALSE(*reader.nextContaining(Needle(needle))) << cut;
  }
}

TEST(LineReader, AReadFailureIsAnErrorNotTheEndOfTheFile) {
  bool first = true;
  LineReader reader([&first](std::span<char> into) -> Result<std::size_t> {
    // The first call passes this check and fills the buffer without a line feed, so the reader has
    // to ask again. The second call fails, and the x bytes already read must not come back as a
    // last line.
    if (!std::exchange(first, false)) return fail("read t.jsonl: input/output error");
    std::fill(into.begin(), into.end(), 'x');  // one line longer than the block
    return into.size();
  });
  auto next = reader.next();
  ASSERT_FALSE(next.has_value());
  EXPECT_EQ(next.error().message(), "read t.jsonl: input/output error");
}

// Haystacks over the needle's own bytes hold near misses, repeats and
// overlaps at every position: the skip search must agree with a plain find.
TEST(Needle, FindsWhatAPlainFindFinds) {
  // The fixed seed gives the same haystacks on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (const std::string_view text :
       {"ab", "aa", "\"assistant\"", "abcabd", "aabaa", "session.usage_record"}) {
    const Needle needle(text);
    // Using the needle's own bytes makes partial matches frequent; the line feed and the blank add
    // bytes that these needles do not contain.
    std::string alphabet(text);
    alphabet += "\n ";
    for (int round = 0; round < 2000; ++round) {
      std::string haystack(random() % 64, ' ');
      for (char& c : haystack) c = alphabet[random() % alphabet.size()];
      // Random bytes seldom spell the longer needles, so every third round is sure to contain one.
      // The + 1 lets it land at the very end as well.
      if (round % 3 == 0) haystack.insert(random() % (haystack.size() + 1), text);
      // When the needle is absent, find gives npos, and findIn must return the same.
      ASSERT_EQ(needle.findIn(haystack), haystack.find(text)) << text << " in " << haystack;
    }
  }
}

// The recorded session: one call answered with thinking, text and a tool
// call (three lines repeating its usage), one final answer. Claude Code's
// own totals for it were input 306, cache creation 62, cache read 154,
// output 195.
TEST(TranscriptTurns, RealTranscriptGivesOneTurnPerCallMatchingTheToolsTotals) {
  auto turns = transcriptTurns(sample("claude-transcript.jsonl"));

  ASSERT_EQ(turns.size(), 2u);
  std::int64_t in = 0, out = 0, cacheRead = 0, cacheWrite = 0;
  // A turn's tokensIn includes its cache creation tokens, while the tool's total of 306 does not,
  // so they are taken off before the sums are compared.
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
  // Lines a and b share both message and request and form one call; c has the same message but
  // another request. Lines d and e have neither id, so each stands alone, which makes four turns.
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
  // The call keeps the id of its first line but takes the larger output count, 9, from its second.
  EXPECT_EQ(turns[0].uuid, "a");
  EXPECT_EQ(turns[0].tokensOut, 9);
  EXPECT_EQ(turns[1].uuid, "c");
  EXPECT_EQ(turns[2].uuid, "d");
  EXPECT_EQ(turns[3].uuid, "e");
}

TEST(TranscriptTurns, LinesThatAreNoModelTurnAreSkipped) {
  // Each entry spoils a turn in its own way: wrong type, missing or null usage, cache reads alone,
  // a synthetic model, a count too large or given as a string, a numeric uuid, text after the
  // object, a cut-off object, an array, and a type with different case and a blank.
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
  // Each line is parsed by itself, so a wrongly accepted one is named in the failure.
  for (const auto& line : skipped) EXPECT_TRUE(transcriptTurns(line + "\n").empty()) << line;
}

TEST(TranscriptTurns, NegativeAndHugeCountsDoNotOverflow) {
  // The cache creation tokens are added to the input, and 5 more than the largest 64-bit value
  // would overflow. The sum stays at INT64_MAX, while the negative output count passes through
  // unchanged.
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
  auto scan = parseTelemetryTurns(bytesWith(first + second + R"({"type":"user"})" + "\n" + R"({"partial)"));
  ASSERT_TRUE(scan.has_value());
  // The last call starts where the first line ends. Resuming there reads that call again from its
  // first line, together with whatever follows it.
  EXPECT_EQ(scan->resumeOffset, first.size());

  auto noTurns = parseTelemetryTurns(bytesWith(std::string(R"({"type":"user"})") + "\n" + R"({"partial)"));
  // Without a turn, the offset is the end of the last complete line: 15 characters and a line
  // feed. The partial line is left to be read again.
  EXPECT_EQ(noTurns->resumeOffset, 16u);
}

TEST(TranscriptTurns, CallsAlreadySentAreLeftOutWithTheirLaterLinesYetStillMarkWhereToResume) {
  const std::string lines[] = {
      R"({"type":"assistant","uuid":"a1","requestId":"r","message":{"id":"ma","model":"c","usage":{"input_tokens":4,"output_tokens":1}}})",
      R"({"type":"assistant","uuid":"b1","message":{"model":"c","usage":{"input_tokens":2}}})",
      R"({"type":"assistant","uuid":"a2","requestId":"r","message":{"id":"ma","model":"c","usage":{"input_tokens":4,"output_tokens":9}}})",
      R"({"type":"assistant","uuid":"d1","requestId":"r","message":{"id":"md","model":"c","usage":{"input_tokens":3,"output_tokens":1}}})",
      R"({"type":"assistant","uuid":"d2","requestId":"r","message":{"id":"md","model":"c","usage":{"input_tokens":3,"output_tokens":5}}})",
      R"({"type":"assistant","uuid":"c1","requestId":"r","message":{"id":"mc","model":"c","usage":{"input_tokens":1}}})",
      R"({"type":"user","uuid":"u"})",
  };
  std::string content;
  std::uint64_t lastCallStart = 0;
  for (const auto& line : lines) {
    // Records where the line of c1, the last call, begins, before that line is appended.
    if (line.find("\"c1\"") != std::string::npos) lastCallStart = content.size();
    content += line + "\n";
  }
  // A later line's id in the set does not stand for its call.
  const CursorSet sent = {"a1", "c1", "d2"};
  // The set holds a1, the first line of its call, so a2 is dropped with it despite its own id and
  // larger count. It also holds d2, but that call goes by d1 and is still returned.
  auto scan = parseTelemetryTurns(bytesWith(content), 0, sent);

  ASSERT_TRUE(scan.has_value());
  ASSERT_EQ(scan->turns.size(), 2u);
  EXPECT_EQ(scan->turns[0].uuid, "b1");
  EXPECT_EQ(scan->turns[1].uuid, "d1");
  // The count comes from d2, the fuller line, although the turn carries the id d1.
  EXPECT_EQ(scan->turns[1].tokensOut, 5);
  // The last call is in the sent set and missing from the turns, yet the offset still points to
  // its start.
  EXPECT_EQ(scan->resumeOffset, lastCallStart);
}

// The recorded Copilot session: two model calls, each with a usage record
// and an assistant message naming the same call.
TEST(CopilotTurns, RealLogGivesTheUsageRecordsOnce) {
  auto turns = copilotTurns(sample("copilot-events.jsonl"));

  ASSERT_EQ(turns.size(), 2u);
  // The turn's id is the call id, and the assistant message naming the same call adds no second
  // turn.
  EXPECT_EQ(turns[0].uuid, "chatcmpl-scripted-1");
  EXPECT_EQ(turns[0].model, "gpt-4.1");
  EXPECT_EQ(turns[0].tokensIn, 103);
  EXPECT_EQ(turns[0].tokensOut, 95);
  EXPECT_EQ(turns[0].cacheTokensRead, 52);
  EXPECT_EQ(turns[0].cacheCreationTokens, 0);
  // Both turns together give 306 input and 195 output tokens, the totals that the session's
  // shutdown event is expected to give for the same sample.
  EXPECT_EQ(turns[1].tokensIn, 203);
  EXPECT_EQ(turns[1].tokensOut, 100);
}

TEST(CopilotTurns, AssistantMessagesWithoutAUsageRecordStayTurns) {
  // Two entries count: m1 and the usage record of x. The others fall out for zero output (m2), a
  // blank model (m3), a count given as a string (m4), a call that the record already covers (m5)
  // and an empty model (y). The last line names an event type but is no JSON, and it is skipped
  // without failing the parse.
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
  // This turn comes from the usage record and takes its call id; m5 names the same call and is not
  // reported.
  EXPECT_EQ(turns[1].uuid, "x");
  // The record's 10 input tokens less its 30 cache reads would be -20.
  EXPECT_EQ(turns[1].tokensIn, 0);  // never below zero
  EXPECT_EQ(turns[1].cacheTokensRead, 30);
  // The record says -2 cache writes, which also becomes 0.
  EXPECT_EQ(turns[1].cacheCreationTokens, 0);
}

TEST(CopilotTurns, ALineOverTenMebibytesIsAnError) {
  // One byte over the limit, with no line feed, fails the whole parse, unlike a malformed line,
  // which is skipped.
  EXPECT_FALSE(
      parseCopilotTranscriptTurns(bytesWith(std::string(LineReader::kMaxLine + 1, 'x'))).has_value());
}

}  // namespace
}  // namespace veze::telemetry
