/*
 * Checks the parts that handle a single call without starting a server. Header names are brought
 * to one form and the calling tool is read from them; a proxied request is then turned into the
 * one for the provider, with its target resolved against the provider's base address. The counter
 * tests work on files in a temporary folder and cover reading, concurrent increments, damaged
 * content and folders that cannot be made.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "file_util.h"
#include "proxy/counter.h"
#include "proxy/headers.h"
#include "proxy/upstream_request.h"
#include "temp_env.h"

namespace veze::proxy {
namespace {

using ::testing::ElementsAre;
using ::testing::Key;
using ::testing::Pair;

TEST(HeadersTest, NamesTakeTheirCanonicalForm) {
  // Each part between dashes gets a capital first letter and lower case for the rest. A name with
  // a space is no valid header name and comes back unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"content-type", "Content-Type"}, {"X-VEZE-TOOL", "X-Veze-Tool"}, {"te", "Te"},
      {"x-api-key", "X-Api-Key"},       {"bad name", "bad name"},       {"anthropic-beta", "Anthropic-Beta"},
  };
  for (const auto& [name, canonical] : cases) EXPECT_EQ(canonicalHeaderKey(name), canonical) << name;
}

TEST(HeadersTest, ClientToolComesFromTheToolHeaderThenTheUserAgent) {
  struct Case {
    HeaderMap headers;
    std::string tool;
  };
  // The tool header wins over the User-Agent and is lowercased; an empty one counts as absent, so
  // "Zed/0.150" decides that case. A User-Agent helps only if it contains a known name, at any
  // position, and otherwise the result is "proxy".
  const std::vector<Case> cases = {
      {{{"User-Agent", {"Mozilla/5.0 Cursor/0.42"}}}, "cursor"},
      {{{"X-Veze-Tool", {"Claude-Code"}}, {"User-Agent", {"cline/3"}}}, "claude-code"},
      {{{"User-Agent", {"aider/0.50"}}}, "aider"},
      {{{"User-Agent", {"Anthropic/JS 0.30"}}}, "proxy"},
      {{{"X-Veze-Tool", {""}}, {"User-Agent", {"Zed/0.150"}}}, "zed"},
      {{}, "proxy"},
  };
  for (const auto& c : cases) EXPECT_EQ(detectClientTool(c.headers), c.tool);
}

// Only the headers and the target vary between tests; the body is 13 bytes, matching the
// Content-Length used below.
ProxiedRequest incoming(HeaderMap header, std::string target = "/v1/messages") {
  return ProxiedRequest{.provider = "anthropic",
                        .method = "POST",
                        .requestUri = std::move(target),
                        .header = std::move(header),
                        .body = R"({"model":"m"})",
                        .model = "m",
                        .stream = false};
}

TEST(UpstreamRequestTest, CarriesPathQueryBodyAndEndToEndHeadersOnly) {
  auto upstream = buildUpstreamRequest(incoming({{"Authorization", {"Bearer k"}},
                                                 {"Anthropic-Version", {"2023-06-01"}},
                                                 {"X-Multi", {"a", "b"}},
                                                 {"Connection", {"keep-alive"}},
                                                 {"Content-Length", {"13"}},
                                                 {"Transfer-Encoding", {"chunked"}},
                                                 {"Te", {"trailers"}},
                                                 {"Proxy-Authorization", {"Basic x"}},
                                                 {"Upgrade", {"h2c"}}},
                                                "/v1/messages?beta=true"),
                                       "https://api.anthropic.com");
  ASSERT_TRUE(upstream.has_value());
  EXPECT_EQ(upstream->url, "https://api.anthropic.com/v1/messages?beta=true");
  EXPECT_EQ(upstream->method, "POST");
  EXPECT_EQ(upstream->body, R"({"model":"m"})");
  // The match is exact, so one connection-level header slipping through would fail it.
  // Content-Length is dropped too, repeated values keep their order, and the headers come out
  // sorted by name.
  EXPECT_THAT(upstream->header, ElementsAre(Pair("Anthropic-Version", ElementsAre("2023-06-01")),
                                            Pair("Authorization", ElementsAre("Bearer k")),
                                            Pair("X-Multi", ElementsAre("a", "b"))));
}

TEST(UpstreamRequestTest, RefusesACallWithoutAuthorization) {
  // An absent header and an empty one are refused alike, and X-Api-Key does not stand in for
  // either.
  for (const HeaderMap& header : {HeaderMap{{"X-Api-Key", {"sk-ant"}}}, HeaderMap{{"Authorization", {""}}}}) {
    auto upstream = buildUpstreamRequest(incoming(header), "https://api.anthropic.com");
    ASSERT_FALSE(upstream.has_value());
    EXPECT_EQ(upstream.error().message(), "missing Authorization header");
  }
}

TEST(UpstreamRequestTest, ResolvesTheTargetAgainstTheProviderBase) {
  // The target replaces the base's own path, so "/ignored" disappears. "%2F" stays escaped, the
  // dot segments cancel out ("." goes, ".." removes "x"), and the fragment is cut off.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"https://api.openai.com", "/v1/chat/completions", "https://api.openai.com/v1/chat/completions"},
      {"http://127.0.0.1:8080/ignored", "/v1/messages?a=1&b=%2F",
       "http://127.0.0.1:8080/v1/messages?a=1&b=%2F"},
      {"https://api.openai.com", "/v1/./x/../chat/completions", "https://api.openai.com/v1/chat/completions"},
      {"https://api.openai.com", "/v1/messages#frag", "https://api.openai.com/v1/messages"},
  };
  for (const auto& [base, target, want] : cases) {
    EXPECT_EQ(resolveReference(base, target).value_or("error"), want) << target;
  }
  // "z" is no hex digit, so the target is rejected and not passed on as it stands.
  EXPECT_EQ(resolveReference("https://api.openai.com", "/v1/%zz").error().message(),
            R"(parse "/v1/%zz": invalid URL escape "%zz")");
}

TEST(CounterTest, ReadsTheNumberOrZero) {
  test::TempEnv env;
  const auto file = env.dataDir() / "proxy_call_count";
  // Nothing has been written yet, so a missing file reads as 0.
  EXPECT_EQ(ReadCounterAt(env.dataDir()), 0);
  // Surrounding whitespace and a sign are accepted, but the rest must be a number as a whole:
  // "12abc" gives 0, not 12. The row of nines does not fit 64 bits and also gives 0 instead of the
  // largest value.
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"0", 0},  {"41\n", 41}, {"  7 \r\n", 7},
      {"+3", 3}, {"-2", -2},   {"12abc", 0},
      {"", 0},   {"x", 0},     {"99999999999999999999", 0},
  };
  for (const auto& [text, value] : cases) {
    test::writeText(file, text);
    EXPECT_EQ(ReadCounterAt(env.dataDir()), value) << text;
  }
}

TEST(CounterTest, IncrementsAtomicallyFromCreationOrAfterCorruption) {
  test::TempEnv env;
  // The nested folder does not exist yet, so createIfMissing has to make it along with the file.
  CallCounter counter(env.dataDir() / "nested");
  counter.createIfMissing();
  EXPECT_EQ(test::readText(counter.path()), "0");
  EXPECT_EQ(test::modeOf(counter.path()), 0600u);
  counter.createIfMissing();
  counter.increment();
  EXPECT_EQ(test::readText(counter.path()), "1");

  // Unreadable content counts as 0, so the next increment writes 1.
  test::writeText(counter.path(), "garbage");
  counter.increment();
  EXPECT_EQ(test::readText(counter.path()), "1");

  std::vector<std::thread> callers;
  // Eight threads add 25 each to the 1 already stored: 1 + 8 * 25 = 201. Any lost update would
  // leave a smaller number.
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&] {
      for (int j = 0; j < 25; ++j) counter.increment();
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(ReadCounterAt(env.dataDir() / "nested"), 201);
  EXPECT_FALSE(std::filesystem::exists(counter.path().string() + ".tmp"));

  // A folder removed under a running proxy is made again, owner-only.
  std::filesystem::remove_all(env.dataDir() / "nested");
  counter.increment();
  // The old total went with the folder, so counting starts again at 1.
  EXPECT_EQ(test::readText(counter.path()), "1");
  EXPECT_EQ(test::modeOf(env.dataDir() / "nested"), 0700u);
}

TEST(CounterTest, UnwritableFolderLosesTheIncrementQuietly) {
  test::TempEnv env;
  // A regular file sits where a parent folder is needed, so creation fails whatever the user's
  // permissions. Both calls below must return without throwing.
  test::writeText(env.root() / "file", "not a folder");
  CallCounter counter(env.root() / "file" / "veze");
  counter.createIfMissing();
  counter.increment();
  EXPECT_EQ(ReadCounterAt(env.root() / "file" / "veze"), 0);
}

}  // namespace
}  // namespace veze::proxy
