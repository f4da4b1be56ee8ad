/*
 * Feeds literal JSON and stream text to the parsers that find the model, the stream flag and the
 * token counts in provider traffic. Request parsers fill in the request they are given, response
 * parsers return counts, and the stream readers gather counts one data payload at a time.
 * LineSplitter is tested apart from them, on raw pieces of text. Error texts are compared in full,
 * so their wording is part of the contract.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "proxy/line_splitter.h"
#include "proxy/provider_messages.h"
#include "proxy/stream_usage.h"

namespace veze::proxy {
namespace {

using ::testing::ElementsAre;

// One row for either request parser. Model and stream are compared only when error is empty, so
// what a failed parse leaves in the request is not checked.
struct RequestCase {
  std::string body;
  std::string error;  // empty: parses
  std::string model;
  bool stream = false;
};

TEST(RequestParserTest, OpenAIRequests) {
  // Keys match without regard to case, so "MODEL" is accepted. A null stream stays false, and a
  // body of null counts as an object without a model, while an array or an empty body is a parse
  // error. Type errors name the innermost struct but the path from the top, as in
  // OpenAIMessage.messages.content.
  const std::vector<RequestCase> cases = {
      {R"({"model":"gpt-4o","stream":true,"messages":[{"role":"user","content":"hi"},{"role":"tool","content":null}]})",
       "", "gpt-4o", true},
      {R"({"model":"gpt-4o","stream":null,"extra":{"x":[1]}})", "", "gpt-4o", false},
      {R"({"MODEL":"gpt-4o"})", "", "gpt-4o", false},
      {R"({"messages":[]})", "missing 'model' field in OpenAI request", "", false},
      {R"(null)", "missing 'model' field in OpenAI request", "", false},
      {R"({"model":7})",
       "failed to parse OpenAI request: json: cannot unmarshal number into Go struct field "
       "OpenAIRequest.model of "
       "type string",
       "", false},
      {R"({"model":"m","stream":"yes"})",
       "failed to parse OpenAI request: json: cannot unmarshal string into Go struct field "
       "OpenAIRequest.stream of "
       "type bool",
       "", false},
      {R"({"model":"m","messages":[{"content":{"type":"text"}}]})",
       "failed to parse OpenAI request: json: cannot unmarshal object into Go struct field "
       "OpenAIMessage.messages.content of type string",
       "", false},
      {R"([1])",
       "failed to parse OpenAI request: json: cannot unmarshal array into Go value of type "
       "proxy.OpenAIRequest",
       "", false},
      {"", "failed to parse OpenAI request: unexpected end of JSON input", "", false},
  };
  for (const auto& c : cases) {
    ProxiedRequest request;
    // The parser reads the body from this object and writes model and stream back into it.
    request.body = c.body;
    auto parsed = parseOpenAIRequest(request);
    EXPECT_EQ(parsed ? "" : parsed.error().message(), c.error) << c.body;
    if (c.error.empty()) {
      EXPECT_EQ(request.model, c.model) << c.body;
      EXPECT_EQ(request.stream, c.stream) << c.body;
    }
  }
}

TEST(RequestParserTest, AnthropicRequestsTakeAnyContent) {
  // Content may be a string or a list of blocks, but messages itself must be an array. An empty
  // model is reported just like an absent one.
  const std::vector<RequestCase> cases = {
      {R"({"model":"claude","stream":true,"messages":[{"role":"user","content":[{"type":"text","text":"hi"}]}]})",
       "", "claude", true},
      {R"({"model":"claude","messages":[{"role":"user","content":"hi"}]})", "", "claude", false},
      {R"({"model":"","messages":[]})", "missing 'model' field in Anthropic request", "", false},
      {R"({"model":"m","messages":{}})",
       "failed to parse Anthropic request: json: cannot unmarshal object into Go struct field "
       "AnthropicRequest.messages of type []proxy.AnthropicMessage",
       "", false},
  };
  for (const auto& c : cases) {
    ProxiedRequest request;
    request.body = c.body;
    auto parsed = parseAnthropicRequest(request);
    EXPECT_EQ(parsed ? "" : parsed.error().message(), c.error) << c.body;
    if (c.error.empty()) {
      EXPECT_EQ(request.model, c.model);
      EXPECT_EQ(request.stream, c.stream);
    }
  }
}

TEST(ResponseParserTest, OpenAICountsPromptAndCompletion) {
  // The total of 99 deliberately disagrees with 12 + 34 = 46, showing that total_tokens is not
  // used.
  auto counts = parseOpenAIResponse(
      R"({"id":"x","choices":[{"message":{"content":null}}],"usage":{"prompt_tokens":12,"completion_tokens":34,"total_tokens":99}})");
  ASSERT_TRUE(counts.has_value());
  EXPECT_EQ(*counts, (TokenCounts{.input = 12, .output = 34}));
  EXPECT_EQ(parseOpenAIResponse(R"({"id":"x"})").error().message(), "missing 'usage' in OpenAI response");
  EXPECT_EQ(parseOpenAIResponse("<html>").error().message(),
            "failed to parse OpenAI response: invalid character '<' looking for beginning of value");
}

TEST(ResponseParserTest, AnthropicEstimatesThinkingPerBlock) {
  // Thinking is estimated at four characters a token, rounded down in each block: 10 characters
  // give 2 and 7 give 1, so 3 in all. Rounding the joined 17 characters would give 4. Text, tool
  // and redacted blocks add nothing, and output stays at the reported 40.
  auto counts = parseAnthropicResponse(
      R"({"content":[{"type":"thinking","thinking":"0123456789"},{"type":"text","text":"a long answer text"},)"
      R"({"type":"thinking","thinking":"abcdefg"},{"type":"tool_use","input":{"q":1}},{"type":"redacted_thinking"}],)"
      R"("usage":{"input_tokens":3,"output_tokens":40,"cache_read_input_tokens":500,"cache_creation_input_tokens":20}})");
  ASSERT_TRUE(counts.has_value());
  EXPECT_EQ(*counts,
            (TokenCounts{.input = 3, .output = 40, .thinking = 3, .cacheRead = 500, .cacheCreation = 20}));
  EXPECT_EQ(parseAnthropicResponse(R"({"type":"error"})").error().message(),
            "missing 'usage' in Anthropic response");
  // A fractional number is rejected rather than rounded, and its value appears in the message.
  EXPECT_EQ(parseAnthropicResponse(R"({"usage":{"input_tokens":1.5}})").error().message(),
            "failed to parse Anthropic response: json: cannot unmarshal number 1.5 into Go struct field "
            "AnthropicUsage.usage.input_tokens of type int");
}

// Stops at the first payload for which inspect() returns false, so anything after it never reaches
// the reader.
TokenCounts feed(StreamUsage& usage, const std::vector<std::string>& data) {
  for (const auto& d : data) {
    if (!usage.inspect(d)) break;
  }
  return usage.counts();
}

TEST(StreamUsageTest, OpenAITakesTheLastParsedChunkUpToDone) {
  const std::string withUsage = R"({"choices":[],"usage":{"prompt_tokens":9,"completion_tokens":4}})";
  const std::string plain = R"({"choices":[{"delta":{"content":"x"}}]})";
  auto usage = newOpenAIStreamUsage();
  // The unparsable payload is skipped and leaves the counts alone. The chunk after [DONE] is not
  // inspected; if it were, it would reset them, as the next check shows.
  EXPECT_EQ(feed(*usage, {plain, withUsage, "not json", "[DONE]", plain}),
            (TokenCounts{.input = 9, .output = 4}));
  usage = newOpenAIStreamUsage();
  // A later chunk that parses without usage clears the earlier 9 and 4: the last parsed chunk
  // decides, not the last one with usage.
  EXPECT_EQ(feed(*usage, {withUsage, plain, "[DONE]"}), TokenCounts{});
  usage = newOpenAIStreamUsage();
  EXPECT_FALSE(usage->inspect("[DONE]"));
}

TEST(StreamUsageTest, AnthropicReadsTheProvidersStreamAndTheNestedForm) {
  // The start message gives input 25, output 1 and the cache counts. The closing delta replaces
  // output with 15 and leaves alone the fields it does not mention. Thinking deltas of 8 and 4
  // characters make 3 tokens, and the text delta makes none.
  auto usage = newAnthropicStreamUsage();
  EXPECT_EQ(
      feed(*usage,
           {R"({"type":"message_start","message":{"usage":{"input_tokens":25,"output_tokens":1,)"
            R"("cache_read_input_tokens":7,"cache_creation_input_tokens":2}}})",
            R"({"type":"content_block_delta","delta":{"type":"thinking_delta","thinking":"12345678"}})",
            R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"ignored text"}})",
            R"({"type":"content_block_delta","delta":{"type":"thinking_delta","thinking":"abcd"}})",
            R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":15}})",
            R"({"type":"message_stop"})"}),
      (TokenCounts{.input = 25, .output = 15, .thinking = 3, .cacheRead = 7, .cacheCreation = 2}));

  // Here the thinking delta sits one level deeper and the first usage lies under message. The
  // second usage replaces the first, giving 5 and 8 rather than the sums 9 and 14.
  usage = newAnthropicStreamUsage();
  EXPECT_EQ(
      feed(
          *usage,
          {R"({"type":"content_block_delta","delta":{"delta":{"type":"thinking_delta","thinking":"abcdefgh"}}})",
           R"({"type":"message_delta","message":{"usage":{"input_tokens":4,"output_tokens":6}}})",
           R"({"type":"message_delta","usage":{"input_tokens":5,"output_tokens":8,"cache_read_input_tokens":1}})"}),
      (TokenCounts{.input = 5, .output = 8, .thinking = 2, .cacheRead = 1}));
}

TEST(LineSplitterTest, SplitsAcrossPiecesAndDropsCarriageReturns) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  // Copies each line, because a string_view does not own its text and the lines are compared only
  // after feeding has ended.
  const auto collect = [&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  };
  // The first line break is split between two pieces, so the carriage return can be dropped only
  // once the line feed arrives. The second line feed yields an empty line, which must not be
  // swallowed.
  for (std::string_view piece : {"data: a\r", "\n\nda", "ta: b\n", "tail\r"}) {
    ASSERT_TRUE(splitter.feed(piece, collect).value());
  }
  // The last line has no line feed, so only finish() can deliver it, again without its carriage
  // return.
  ASSERT_TRUE(splitter.finish(collect).value());
  EXPECT_THAT(lines, ElementsAre("data: a", "", "data: b", "tail"));
}

TEST(LineSplitterTest, RefusesALineLongerThanItsBuffer) {
  LineSplitter splitter(8);
  const auto ignore = [](std::string_view) { return true; };
  // Exactly eight characters fit; the line feed does not count towards the limit.
  EXPECT_TRUE(splitter.feed("12345678\n", ignore).value());
  EXPECT_TRUE(splitter.feed("1234", ignore).value());
  // The limit applies to the line, not to the piece: 4 characters held back plus 5 new ones make
  // 9, over the limit of 8.
  EXPECT_EQ(splitter.feed("56789", ignore).error().message(), "bufio.Scanner: token too long");
}

}  // namespace
}  // namespace veze::proxy
