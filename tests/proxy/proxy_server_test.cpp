#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/deployment.h"
#include "file_util.h"
#include "proxy_fixture.h"

namespace veze::proxy::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;

// Without a stream field the call asks for a whole answer; the next constant asks for a stream.
const std::string kOpenAIRequest = R"({"model":"gpt-4o","messages":[{"role":"user","content":"hi"}]})";
const std::string kOpenAIStreamRequest = R"({"model":"gpt-4o","stream":true,"messages":[]})";
// Content is a list of blocks here, a shape that the refused calls below show is not accepted on
// the OpenAI path.
const std::string kAnthropicRequest =
    R"({"model":"claude-sonnet-4","max_tokens":64,"messages":[{"role":"user","content":[{"type":"text","text":"hi"}]}]})";
// The two counts differ, so a report that swapped prompt and completion tokens would fail its
// checks.
const std::string kOpenAIAnswer =
    R"({"id":"chatcmpl-1","model":"gpt-4o","choices":[{"message":{"content":"hello"}}],)"
    R"("usage":{"prompt_tokens":12,"completion_tokens":34,"total_tokens":46}})";

// No Authorization header is passed and the POST body is not JSON, so health must answer before
// any of the checks made on provider calls.
TEST_F(ProxyTest, HealthAnswersEveryMethodWithTheFixedBody) {
  for (const auto& result : {client_->Get("/health"), client_->Post("/health", "x", "text/plain")}) {
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body, R"({"ok":true,"proxy":"lvm-v1"})");
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
  }
}

TEST_F(ProxyTest, OtherPathsAnswerNotFound) {
  // Near misses of the two served paths: a trailing slash, an extra segment and an extra letter
  // all fail, so paths are matched whole and not by prefix.
  for (const char* path : {"/v1/messages/", "/v1/chat/completions/x", "/", "/v1/models", "/v1/messagesX"}) {
    auto result = client_->Post(path, kOpenAIRequest, "application/json");
    ASSERT_TRUE(result) << path;
    EXPECT_EQ(result->status, 404) << path;
    EXPECT_EQ(result->body, "404 page not found\n") << path;
  }
  EXPECT_THAT(provider_.seen(), IsEmpty());
}

TEST_F(ProxyTest, RefusedCallsReachNoProviderAndAreNotCounted) {
  // The call is kept as a function so that it runs inside the loop, right before its own checks.
  struct Case {
    std::string name;
    std::function<httplib::Result()> call;
    int status;
    std::string body;
  };
  // Each case fails for one reason only. The GET and DELETE calls carry authorization, so the
  // method alone refuses them, and an empty model is answered just like an absent one.
  const std::vector<Case> cases = {
      {"GET", [&] { return client_->Get("/v1/chat/completions", authorized()); }, 405,
       "method not allowed\n"},
      {"DELETE", [&] { return client_->Delete("/v1/messages", authorized()); }, 405, "method not allowed\n"},
      {"no model (OpenAI)",
       [&] {
         return client_->Post("/v1/chat/completions", authorized(), R"({"messages":[]})", "application/json");
       },
       400, "invalid request: missing 'model' field in OpenAI request\n"},
      {"no model (Anthropic)",
       [&] { return client_->Post("/v1/messages", authorized(), R"({"model":""})", "application/json"); },
       400, "invalid request: missing 'model' field in Anthropic request\n"},
      {"not JSON", [&] { return client_->Post("/v1/messages", authorized(), "{nope", "application/json"); },
       400,
       "invalid request: failed to parse Anthropic request: invalid character 'n' looking for beginning of "
       "object key string\n"},
      {"content list to OpenAI",
       [&] {
         // Even an empty list is refused, because OpenAI content has to be a string; the message
         // names the path to the offending field.
         return client_->Post("/v1/chat/completions", authorized(),
                              R"({"model":"m","messages":[{"role":"user","content":[]}]})",
                              "application/json");
       },
       400,
       "invalid request: failed to parse OpenAI request: json: cannot unmarshal array into Go struct field "
       "OpenAIMessage.messages.content of type string\n"},
      {"no Authorization",
       [&] {
         // The body is valid and x-api-key is set, but only Authorization satisfies the step that
         // builds the provider's request, so the call ends in a 500 and not a 400.
         return client_->Post("/v1/messages", {{"x-api-key", "sk-ant"}}, kAnthropicRequest,
                              "application/json");
       },
       500, "failed to build upstream request: missing Authorization header\n"},
  };
  for (const auto& c : cases) {
    auto result = c.call();
    ASSERT_TRUE(result) << c.name;
    EXPECT_EQ(result->status, c.status) << c.name;
    EXPECT_EQ(result->body, c.body) << c.name;
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/plain; charset=utf-8") << c.name;
  }
  // Checked once after all the cases: a single refused call that got through or was counted would
  // show up here.
  EXPECT_THAT(provider_.seen(), IsEmpty());
  EXPECT_EQ(counter(), 0);
}

TEST_F(ProxyTest, WholeAnswerIsRelayedUnchangedAndReported) {
  provider_.answer(
      wholeAnswer(200, kOpenAIAnswer, {{"Content-Type", "application/json"}, {"x-request-id", "req-7"}}));
  // The query has to survive the trip to the provider, and the User-Agent is the only hint from
  // which the tool name "cursor" can come.
  auto result = client_->Post("/v1/chat/completions?api-version=2",
                              authorized({{"User-Agent", "Cursor/1.2"}}), kOpenAIRequest, "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, kOpenAIAnswer);
  EXPECT_EQ(result->get_header_value("X-Request-Id"), "req-7");
  EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
  // Read without waiting, so the count has to be stored before the tool can see the end of the
  // answer. Counting afterwards would make this check fail now and then.
  EXPECT_EQ(counter(), 1);  // as soon as the tool holds the answer

  const auto seen = provider_.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/v1/chat/completions?api-version=2");
  // The provider must get the very bytes the tool sent; parsing the body to find the model must
  // not lead to a rewritten copy.
  EXPECT_EQ(seen[0].body, kOpenAIRequest);
  EXPECT_EQ(seen[0].headers.find("Authorization")->second, "Bearer sk-test");

  const auto reports = awaitReports(1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["tokens_in"], 12);
  EXPECT_EQ(reports[0]["tokens_out"], 34);
  EXPECT_EQ(reports[0]["tool"], "cursor");
  EXPECT_EQ(reports[0]["provider"], "openai");
  EXPECT_EQ(reports[0]["model"], "gpt-4o");
  EXPECT_EQ(reports[0]["user_id"], "user-1");
  // The mapper is asked only after the report has come in, so it must hand back the id that the
  // call already used for this pair and not mint a second one.
  EXPECT_EQ(reports[0]["session_id"], mapper_->GetOrMint("cursor", "generic"));
}

TEST_F(ProxyTest, ProviderErrorIsRelayedCountedAndReportedWithZeroCounts) {
  const std::string error = R"({"type":"error","error":{"type":"authentication_error","message":"bad key"}})";
  // The error body has no usage, hence the zero counts below. The call is still counted, because
  // the provider did answer it.
  provider_.answer(wholeAnswer(401, error));
  auto result = client_->Post("/v1/messages", authorized(), kAnthropicRequest, "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 401);
  EXPECT_EQ(result->body, error);
  const auto reports = awaitReports(1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["tokens_in"], 0);
  EXPECT_EQ(reports[0]["tokens_out"], 0);
  // The call names no tool that the proxy recognises, so the fallback name is reported.
  EXPECT_EQ(reports[0]["tool"], "proxy");
  EXPECT_EQ(counter(), 1);
}

TEST_F(ProxyTest, UnreachableProviderAnswersBadGateway) {
  // The proxy is already running at this point, so the base address has to be looked up when the
  // call is made for this change to take effect.
  env_.set("VEZE_DEV_OPENAI_BASE", "http://127.0.0.1:1");
  auto result = client_->Post("/v1/chat/completions", authorized(), kOpenAIRequest, "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 502);
  // Only the start of the message is compared, since the rest is the connection error's own text.
  EXPECT_THAT(result->body, HasSubstr("upstream error: Post \"http://127.0.0.1:1/v1/chat/completions\": "));
  // Without an answer from the provider nothing is counted, unlike the 401 case above.
  EXPECT_EQ(counter(), 0);
}

TEST_F(ProxyTest, StreamIsRelayedLineByLineWithLineFeedsAndItsUsageReported) {
  // The usage event is cut in the middle of its JSON and spread over two pieces, so the proxy has
  // to join pieces into lines before it reads them. Lines end in CRLF here and must leave with a
  // plain line feed.
  provider_.answer(
      streamAnswer({"data: {\"id\":\"c\",\"choices\":[{\"delta\":{\"content\":\"He\"}}]}\r\n\r\n",
                    "data: {\"id\":\"c\",\"choices\":[],\"usage\":{\"prompt_tokens\":5,",
                    "\"completion_tokens\":7,\"total_tokens\":12}}\r\n\r\n", "data: [DONE]\n\n",
                    "data: {\"after\":\"done\"}\n"},
                   "text/event-stream"));
  std::vector<std::string> pieces;
  auto result = client_->Post(
      "/v1/chat/completions", authorized(), kOpenAIStreamRequest.size(),
      [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        // The client asks for the body in slices, each lying within the size passed above.
        sink.write(kOpenAIStreamRequest.data() + offset, length);
        return true;
      },
      "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->get_header_value("Content-Type"), "text/event-stream");
  // The relay stops right after the [DONE] line: the blank line behind it and the later "after"
  // event are both missing from the expected text.
  EXPECT_EQ(result->body,
            "data: {\"id\":\"c\",\"choices\":[{\"delta\":{\"content\":\"He\"}}]}\n\n"
            "data: {\"id\":\"c\",\"choices\":[],\"usage\":{\"prompt_tokens\":5,\"completion_tokens\":7,"
            "\"total_tokens\":12}}\n\n"
            "data: [DONE]\n");
  EXPECT_EQ(counter(), 1);  // as soon as the tool holds the whole stream
  const auto reports = awaitReports(1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["tokens_in"], 5);
  EXPECT_EQ(reports[0]["tokens_out"], 7);
}

TEST_F(ProxyTest, AnthropicStreamCountsComeFromTheProvidersEventShapes) {
  // The input count and cache reads come only in message_start, while the output count appears
  // twice. The later value replaces the first, so the report holds 15 and not 1 + 15 = 16.
  provider_.answer(streamAnswer(
      {"event: message_start\n",
       "data: {\"type\":\"message_start\",\"message\":{\"id\":\"msg_1\",\"model\":\"claude\","
       "\"usage\":{\"input_tokens\":25,\"cache_read_input_tokens\":100,"
       "\"cache_creation_input_tokens\":3,\"output_tokens\":1}}}\n\n",
       "event: content_block_delta\n",
       "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"thinking_delta\","
       "\"thinking\":\"abcdefghij\"}}\n\n",
       "event: message_delta\n",
       "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"},"
       "\"usage\":{\"output_tokens\":15}}\n\n",
       "event: message_stop\n", "data: {\"type\":\"message_stop\"}\n\n"},
      "text/event-stream; charset=utf-8"));
  auto result =
      client_->Post("/v1/messages", authorized({{"X-Veze-Tool", "Claude-Code"}}),
                    R"({"model":"claude-sonnet-4","stream":true,"messages":[]})", "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_THAT(result->body, HasSubstr("event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n"));
  const auto reports = awaitReports(1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["tokens_in"], 25);
  EXPECT_EQ(reports[0]["tokens_out"], 15);
  EXPECT_EQ(reports[0]["cache_tokens_read"], 100);
  // No event carries a thinking count, so this number is worked out from the ten characters of
  // thinking text.
  EXPECT_EQ(reports[0]["thinking_tokens"], 2);
  // The tool name arrives as "Claude-Code" and is reported in lower case.
  EXPECT_EQ(reports[0]["tool"], "claude-code");
}

TEST_F(ProxyTest, OverLongStreamLineEndsTheAnswerButTheCallStillCounts) {
  // The second line is 70,006 bytes long before its line feed, which is more than the relay takes
  // as one line. It ends the answer there, so neither that line nor "after" reaches the tool.
  provider_.answer(streamAnswer({"data: {\"usage\":{\"prompt_tokens\":1}}\n",
                                 "data: " + std::string(70000, 'x') + "\n", "data: after\n"},
                                "text/event-stream"));
  auto result = client_->Post("/v1/chat/completions", authorized(), kOpenAIStreamRequest, "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->body, "data: {\"usage\":{\"prompt_tokens\":1}}\n");
  const auto reports = awaitReports(1);
  ASSERT_EQ(reports.size(), 1u);
  // Usage seen before the cut is not reported: the relayed line said 1, yet the report holds 0.
  EXPECT_EQ(reports[0]["tokens_in"], 0);
  EXPECT_EQ(counter(), 1);
}

TEST_F(ProxyTest, ToolThatLeavesMidStreamCancelsTheProviderCall) {
  provider_.answer(streamAnswer({"data: {\"choices\":[]}\n\n"}, "text/event-stream", true));
  httplib::Client leaving("127.0.0.1", proxy_->port());
  httplib::Request request;
  request.method = "POST";
  request.path = "/v1/chat/completions";
  request.headers = authorized();
  request.body = kOpenAIStreamRequest;
  request.set_header("Content-Type", "application/json");
  // Returning false makes httplib give up the request, so the tool leaves only once the first
  // bytes of the stream have reached it.
  request.content_receiver = [&](const char*, std::size_t, std::uint64_t, std::uint64_t) { return false; };
  (void)leaving.send(request);
  // Cancelling and counting happen on other threads, so both are polled for. A stream that had
  // begun still counts and is reported.
  EXPECT_TRUE(eventually([&] { return provider_.abandoned() >= 1; }));
  EXPECT_TRUE(eventually([&] { return counter() >= 1; }));
  EXPECT_EQ(awaitReports(1).size(), 1u);
}

TEST_F(ProxyTest, ToolThatLeavesWhileTheProviderStallsEndsTheCall) {
  MockAnswer stalled = wholeAnswer(200, kOpenAIAnswer);
  stalled.stall = true;
  provider_.answer(stalled);
  // Whole and streamed calls both have to notice that the tool has gone, so each kind gets its
  // turn.
  for (const std::string& body : {kOpenAIRequest, kOpenAIStreamRequest}) {
    SCOPED_TRACE(body);
    // Both baselines are taken afresh on each pass and only once the numbers are steady; otherwise
    // threads or descriptors left from the pass before would blur the comparison.
    const std::size_t idleThreads = settled(threadCount);
    const std::size_t idleDescriptors = settled(openDescriptors);
    httplib::Client leaving("127.0.0.1", proxy_->port());
    // Gives up after 300,000 microseconds, or 0.3 s, while the provider is still silent. The
    // failed Post below is therefore the expected result.
    leaving.set_read_timeout(0, 300000);
    EXPECT_FALSE(leaving.Post("/v1/chat/completions", authorized(), body, "application/json"));
    leaving.stop();
    // The provider has still not answered: only a cancelled call lets go.
    EXPECT_TRUE(eventually([&] { return threadCount() <= idleThreads; }));
    EXPECT_EQ(counter(), 0);
    EXPECT_TRUE(eventually([&] { return openDescriptors() <= idleDescriptors + 1; }))
        << "only the stand-in's own end of the stalled call may stay open";
  }
  // Has to come after the loop: releasing the provider earlier would let the calls finish by
  // themselves and prove nothing about cancelling.
  provider_.release();
}

TEST_F(ProxyTest, CallsAreServedWhileAnotherStreamIsOpen) {
  provider_.answer(streamAnswer({"data: {}\n\n"}, "text/event-stream", true));
  // Atomic because the test thread sets it while the streaming client's thread reads it in the
  // receiver.
  std::atomic<bool> leave = false;
  std::thread open([&] {
    httplib::Client streaming("127.0.0.1", proxy_->port());
    httplib::Request request;
    request.method = "POST";
    request.path = "/v1/chat/completions";
    request.headers = authorized({{"Content-Type", "application/json"}});
    request.body = kOpenAIStreamRequest;
    request.content_receiver = [&](const char*, std::size_t, std::uint64_t, std::uint64_t) { return !leave; };
    (void)streaming.send(request);
  });
  // The answer may be swapped only after the first call has reached the provider; sooner, the
  // streaming call could be given the whole answer instead.
  EXPECT_TRUE(eventually([&] { return provider_.seen().size() == 1; }));
  provider_.answer(wholeAnswer(200, kOpenAIAnswer));
  auto result = client_->Post("/v1/chat/completions", authorized(), kOpenAIRequest, "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->body, kOpenAIAnswer);
  leave = true;
  // The thread uses leave by reference, so it has to end before this test returns.
  open.join();
}

TEST_F(ProxyTest, EngineDownLeavesTheCallUnaffected) {
  // Reports cannot be delivered now. Three calls in a row show that a failed report does not hold
  // up or spoil the next call, and the count still reaches 3.
  engine_.failOn(std::string(config::kEngineHost), "", devengine::Failure::Refuse());
  provider_.answer(wholeAnswer(200, kOpenAIAnswer));
  for (int i = 0; i < 3; ++i) {
    auto result = client_->Post("/v1/chat/completions", authorized(), kOpenAIRequest, "application/json");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->body, kOpenAIAnswer);
  }
  EXPECT_EQ(counter(), 3);
}

TEST(ProxyStartTest, PortInUseFailsStartWithTheListenError) {
  veze::test::TempEnv env;
  auto mapper = std::make_shared<state::SessionMap>();
  httplib::Server holder;
  // The system picks a free port and the holder keeps it bound, so the proxy is certain to find it
  // taken.
  const int port = holder.bind_to_any_port("127.0.0.1");
  std::thread listening([&] { holder.listen_after_bind(); });
  // The holder must really be running before stop() is called at the end, or its thread might not
  // be told to finish and the join would hang.
  ASSERT_TRUE(eventually([&] { return holder.is_running(); }));
  const std::string address = "127.0.0.1:" + std::to_string(port);
  const std::string pki = VEZE_PKI_DIR;
  // Starting with certificate files and without them must give the same listen error.
  for (const auto& [cert, key] :
       {std::pair<std::string, std::string>{pki + "/server.pem", pki + "/server.key"},
        std::pair<std::string, std::string>{"", ""}}) {
    auto proxy = Proxy::NewProxy(address, cert, key, testSigner(), "user-1", mapper, env.dataDir());
    // Construction succeeds although the port is taken, since binding is left to Start.
    ASSERT_TRUE(proxy.has_value());
    auto started = (*proxy)->Start();
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().message(), "proxy: failed to listen on " + address + ": listen tcp " + address +
                                             ": bind: address already in use");
  }
  holder.stop();
  listening.join();
}

TEST(ProxyStartTest, ConstructionNeedsSignerMapperAndUser) {
  veze::test::TempEnv env;
  auto mapper = std::make_shared<state::SessionMap>();
  // A missing signer and a missing mapper share one message, so each is left out in turn while
  // everything else is valid.
  EXPECT_EQ(
      Proxy::NewProxy("127.0.0.1:0", "", "", std::nullopt, "u", mapper, env.dataDir()).error().message(),
      "proxy: signer and sessionMapper are required");
  EXPECT_EQ(
      Proxy::NewProxy("127.0.0.1:0", "", "", testSigner(), "u", nullptr, env.dataDir()).error().message(),
      "proxy: signer and sessionMapper are required");
  EXPECT_FALSE(Proxy::NewProxy("127.0.0.1:0", "", "", testSigner(), "", mapper, env.dataDir()).has_value());
  ASSERT_TRUE(Proxy::NewProxy("127.0.0.1:0", "", "", testSigner(), "u", mapper, env.dataDir()).has_value());
  // Construction alone writes the counter file with its zero; Start was never called.
  EXPECT_EQ(veze::test::readText(env.dataDir() / "proxy_call_count"), "0");
}

TEST(ProxyStartTest, TlsServesHealthWithTheGivenCertificate) {
  veze::test::TempEnv env;
  const std::string pki = VEZE_PKI_DIR;
  // Port 0 lets the system choose, so the client has to ask port() after Start.
  auto proxy = Proxy::NewProxy("127.0.0.1:0", pki + "/server.pem", pki + "/server.key", testSigner(), "u",
                               std::make_shared<state::SessionMap>(), env.dataDir());
  ASSERT_TRUE(proxy.has_value());
  ASSERT_TRUE((*proxy)->Start().has_value());
  httplib::SSLClient client("127.0.0.1", (*proxy)->port());
  // The client skips verification, so this test covers serving over TLS and not whether the
  // certificate would be accepted.
  client.enable_server_certificate_verification(false);
  auto result = client.Get("/health");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->body, R"({"ok":true,"proxy":"lvm-v1"})");

  // The key file is passed as the certificate. Construction takes the paths as they are, and the
  // load error comes from Start.
  auto broken = Proxy::NewProxy("127.0.0.1:0", pki + "/server.key", pki + "/server.key", testSigner(), "u",
                                std::make_shared<state::SessionMap>(), env.dataDir());
  EXPECT_EQ((*broken)->Start().error().message(),
            "proxy: failed to load TLS cert: tls: failed to find any PEM data in certificate input");
}

}  // namespace
}  // namespace veze::proxy::test
