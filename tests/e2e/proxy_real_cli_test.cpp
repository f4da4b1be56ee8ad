// A real headless Claude Code session whose model calls go through
// `veze proxy` to the scripted model: the session completes, and the engine
// gets one usage report per model call, naming Claude Code, with the counts
// the model sent. Without the CLI (scripts/ai-clis.sh) or node it skips.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "eventually.h"
#include "file_util.h"
#include "real_cli.h"

namespace veze::test {
namespace {

using namespace std::chrono_literals;

using Counts = std::tuple<std::int64_t, std::int64_t, std::int64_t>;  // in, out, cache read

class ProxyRealCliTest : public RealCliTest {
 protected:
  void TearDown() override {
    if (serving_.joinable()) stopProxy();
  }

  // `veze proxy` in the background, sending Anthropic calls to the scripted
  // model, until stopProxy (bounded at three minutes).
  void startProxy(const std::string& listen) {
    const std::string stop = (env_.root() / "stop-proxy").string();
    const std::string script = "\"$0\" proxy --listen " + listen + " & pid=$!; i=0; while [ ! -e '" + stop +
                               "' ] && [ $i -lt 3600 ]; do sleep 0.05; i=$((i+1)); done; kill -INT $pid; "
                               "wait $pid";
    serving_ = std::thread([this, script] {
      RunOptions options;
      options.env = {{"VEZE_DEV_ANTHROPIC_BASE", model_->baseUrl()}};
      options.timeout = 200s;
      proxyRun_ = runProcess({"sh", "-c", script, VEZE_BINARY}, options);
    });
  }
  RunResult stopProxy() {
    writeText(env_.root() / "stop-proxy", "");
    serving_.join();
    return proxyRun_;
  }

  std::vector<nlohmann::json> reports() const {
    std::vector<nlohmann::json> out;
    for (const auto& request : engine_.requests()) {
      if (request.accepted && request.path == "/engine/v1/telemetry")
        out.push_back(nlohmann::json::parse(request.body));
    }
    return out;
  }

  std::thread serving_;
  RunResult proxyRun_;
};

// Claude Code's user agent ("claude-cli/...") names none of the tools the
// proxy knows by user agent; a user names it with the X-Veze-Tool header,
// which Claude Code sends from ANTHROPIC_CUSTOM_HEADERS.
TEST_F(ProxyRealCliTest, ClaudeCodeSessionIsReportedOncePerModelCall) {
  const std::string listen = "127.0.0.1:" + std::to_string(freeLoopbackPort());
  startProxy(listen);
  httplib::Client health("127.0.0.1", std::stoi(listen.substr(listen.rfind(':') + 1)));
  ASSERT_TRUE(eventually([&] { return static_cast<bool>(health.Get("/health")); })) << "proxy did not start";

  const struct {
    std::optional<std::string> customHeaders;
    std::string tool;
  } cases[] = {{std::nullopt, "proxy"}, {"X-Veze-Tool: Claude-Code", "claude-code"}};
  for (const auto& [customHeaders, tool] : cases) {
    SCOPED_TRACE(tool);
    const std::size_t callsBefore = model_->calls().size();
    const std::size_t reportsBefore = reports().size();
    const RunResult run = runClaude({"-p", std::string(kPrompt), "--output-format", "json"},
                                    {{"ANTHROPIC_BASE_URL", "http://" + listen},
                                     {"ANTHROPIC_AUTH_TOKEN", "sk-scripted"},
                                     {"ANTHROPIC_API_KEY", std::nullopt},
                                     {"ANTHROPIC_CUSTOM_HEADERS", customHeaders}});
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    EXPECT_FALSE(nlohmann::json::parse(run.out).value("is_error", true)) << run.out;

    const auto calls = model_->calls();
    std::vector<Counts> sent;
    for (std::size_t i = callsBefore; i < calls.size(); ++i) {
      sent.emplace_back(calls[i]["input"], calls[i]["output"], calls[i]["cacheRead"]);
    }
    ASSERT_GE(sent.size(), 2u) << "the scripted session makes a tool call, then answers";
    eventually([&] { return reports().size() >= reportsBefore + sent.size(); });
    const auto all = reports();
    std::vector<Counts> reported;
    for (std::size_t i = reportsBefore; i < all.size(); ++i) {
      EXPECT_EQ(all[i]["tool"], tool) << all[i].dump();
      EXPECT_EQ(all[i]["provider"], "anthropic") << all[i].dump();
      reported.emplace_back(all[i]["tokens_in"], all[i]["tokens_out"], all[i]["cache_tokens_read"]);
    }
    std::ranges::sort(sent);
    std::ranges::sort(reported);
    EXPECT_EQ(reported, sent);
  }
  EXPECT_EQ(readText(env_.dataDir() / "proxy_call_count"), std::to_string(model_->calls().size()));

  const RunResult proxy = stopProxy();
  EXPECT_EQ(proxy.exitCode, 0) << proxy.err;
  EXPECT_EQ(proxy.err.find("proxy: "), std::string::npos) << proxy.err;
}

}  // namespace
}  // namespace veze::test
