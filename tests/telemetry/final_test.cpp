// The final usage of Copilot sessions read from their shutdown events, in
// the documented shape and in the shape the tool writes today, and how the
// engine's answers settle a refinalize attempt.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "telemetry/copilot_backfill.h"
#include "telemetry/copilot_log.h"
#include "telemetry_fixture.h"

namespace veze::telemetry {
namespace {

using test::bytesWith;
using test::sample;

CopilotSessionFinal finalOf(std::string_view log) {
  return parseCopilotSessionFinal(bytesWith(std::string(log)));
}

// Wraps data, which must itself be JSON text, in one event line ended by a line feed.
std::string shutdown(std::string_view data) {
  return std::string(R"({"type":"session.shutdown","data":)") + std::string(data) + "}\n";
}

// Builds the nested form with one tokenCount per kind. Numbers go in unchecked, so a case can pass
// negative ones.
std::string tokenDetails(int input, int output, int cacheRead, int cacheWrite) {
  return R"({"input":{"tokenCount":)" + std::to_string(input) + R"(},"output":{"tokenCount":)" +
         std::to_string(output) + R"(},"cache_read":{"tokenCount":)" + std::to_string(cacheRead) +
         R"(},"cache_write":{"tokenCount":)" + std::to_string(cacheWrite) + "}}";
}

TEST(CopilotSessionFinal, RealShutdownEventIsReadFromItsUsage) {
  auto final = finalOf(sample("copilot-events.jsonl"));

  ASSERT_TRUE(final.hasUsage());
  EXPECT_EQ(final.primaryModel, "gpt-4.1");
  ASSERT_EQ(final.models.size(), 1u);
  // The tool's input count includes the 154 cache reads.
  EXPECT_EQ(final.models[0], (CopilotModelUsage{"gpt-4.1", 306, 195, 154, 0, 2}));
}

TEST(CopilotSessionFinal, DocumentedTokenDetailsAndThePrimaryModel) {
  // Four models go in and two come out: "zero" has no positive count and the last has a blank
  // name. "big" is primary through its larger token counts, although "small" comes first and has
  // more requests.
  auto twoModels = finalOf(
      shutdown(R"({"modelMetrics":{)"
               R"("small":{"requests":{"count":3},"tokenDetails":)" +
               tokenDetails(10, 5, 0, 0) + R"(},"big":{"requests":{"count":-1},"tokenDetails":)" +
               tokenDetails(100, 50, -7, 1) +
               R"(},)"
               R"("zero":{"tokenDetails":)" +
               tokenDetails(0, -1, 0, 0) + R"(},"  ":{"tokenDetails":)" + tokenDetails(1, 1, 1, 1) + "}}}"));
  EXPECT_EQ(twoModels.primaryModel, "big");
  ASSERT_EQ(twoModels.models.size(), 2u);
  // Entries are matched by name, so the test does not depend on their order.
  for (const auto& m : twoModels.models) {
    if (m.model == "big") {
      // The values after the name are input, output, cache reads, cache writes and requests. The
      // -7 cache reads and the -1 requests both become 0.
      EXPECT_EQ(m, (CopilotModelUsage{"big", 100, 50, 0, 1, 0}));
    } else {
      EXPECT_EQ(m, (CopilotModelUsage{"small", 10, 5, 0, 0, 3}));
    }
  }

  // With no metrics per model, the session-wide counts go to currentModel, trimmed to "gpt-5".
  auto sessionWide = finalOf(shutdown(R"({"currentModel":" gpt-5 ","modelMetrics":{},"tokenDetails":)" +
                                      tokenDetails(40, 0, 0, 0) + "}"));
  ASSERT_EQ(sessionWide.models.size(), 1u);
  EXPECT_EQ(sessionWide.models[0], (CopilotModelUsage{"gpt-5", 40, 0, 0, 0, 0}));

  // The same counts without a currentModel have no model to belong to, so they give no usage.
  EXPECT_FALSE(finalOf(shutdown(R"({"modelMetrics":{},"tokenDetails":)" + tokenDetails(40, 0, 0, 0) + "}"))
                   .hasUsage());
}

TEST(CopilotSessionFinal, TheLastShutdownCountsAndOthersAreIgnored) {
  const std::string earlier =
      shutdown(R"({"modelMetrics":{"a":{"usage":{"inputTokens":5,"outputTokens":1}}}})");
  const std::string later = shutdown(
      R"({"modelMetrics":{"b":{"usage":{"inputTokens":50,"outputTokens":9,"cacheReadTokens":20,"cacheWriteTokens":40}}}})");
  // The metrics of "c" are a number instead of an object, so this event is valid JSON without
  // usable usage.
  const std::string broken = R"({"type":"session.shutdown","data":{"modelMetrics":{"c":7}}})"
                             "\n";
  // The last line lacks its closing brace. Neither it nor the broken event may displace the usage
  // of "b", and the earlier event's "a" is not added to it.
  auto final = finalOf(earlier + later + broken + "{\"type\":\"session.shutdown\"\n");

  EXPECT_EQ(final.primaryModel, "b");
  ASSERT_EQ(final.models.size(), 1u);
  // Here the input count includes the cache tokens: 50 - 20 - 40 is -10, which is held at 0.
  EXPECT_EQ(final.models[0], (CopilotModelUsage{"b", 0, 9, 20, 40, 0}));
  EXPECT_FALSE(finalOf("{\"type\":\"assistant.message\"}\n").hasUsage());
}

TEST(RefinalizeOutcome, EngineAnswersSettleTheAttempt) {
  using enum RefinalizeOutcome;
  using std::chrono::minutes;
  // One answer to an attempt, the attempt's age in minutes and the outcome wanted.
  struct Case {
    bool transportFailed;
    long status;
    std::string body;
    minutes age;
    RefinalizeOutcome want;
  };
  // Transport failures, 503 and 429 are retried even at 60 minutes, while 404 is refused. A
  // successful answer that is not JSON counts as sent. For "ignored" the reason and age decide:
  // "not-ended" is retried at 5 minutes but refused at 11, and an unknown reason is refused at
  // once.
  const std::vector<Case> cases = {
      {true, 0, "", minutes(60), kRetry},
      {false, 503, "", minutes(60), kRetry},
      {false, 429, "", minutes(60), kRetry},
      {false, 404, "", minutes(60), kRefused},
      {false, 200, R"({"status":"applied"})", minutes(0), kDone},
      {false, 200, R"({"status":"already"})", minutes(0), kDone},
      {false, 200, R"({"status":"queued"})", minutes(0), kSent},
      {false, 202, "not json", minutes(0), kSent},
      {false, 200, R"({"status":"ignored","reason":"not-ended"})", minutes(5), kRetry},
      {false, 200, R"({"status":"ignored","reason":"no-row"})", minutes(9), kRetry},
      {false, 200, R"({"status":"ignored","reason":"not-ended"})", minutes(11), kRefused},
      {false, 200, R"({"status":"ignored","reason":"other"})", minutes(1), kRefused},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refinalizeOutcome(c.transportFailed, c.status, c.body, c.age), c.want)
        << c.status << " " << c.body << " " << c.age.count();
  }
}

}  // namespace
}  // namespace veze::telemetry
