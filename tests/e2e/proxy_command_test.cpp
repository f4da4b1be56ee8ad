// `veze proxy` as a person runs it: serving until interrupted, with the
// start-up and shutdown lines, and --configure printing suggestions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <string>
#include <thread>

#include "eventually.h"
#include "fake_engine.h"
#include "file_util.h"
#include "process_runner.h"
#include "temp_env.h"

namespace veze::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the built binary's proxy command as a child process and checks its exit status, its output
// lines and its health answer over HTTP and HTTPS. A serving test calls startServing, polls
// /health until the port answers, then calls stopServing. The two calls meet through a stop file
// in the temporary root, which ends a shell script on a background thread, and through result_,
// which that thread fills. Start failures and --configure need no thread, because those runs end
// by themselves.
class ProxyCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { provisionTestBundle(env_); }

  // Runs `veze proxy <args>` in the background until the test creates the
  // stop file, then interrupts it with `signal` and waits for it.
  void startServing(const std::vector<std::string>& args, const std::string& signal = "INT") {
    // With sh -c, the argument after the script becomes $0, so this is VEZE_BINARY and the quotes
    // keep its path one word.
    std::string command = "\"$0\" proxy";
    // Single quotes keep blanks and "$" literal; an argument must not contain a single quote
    // itself.
    for (const auto& arg : args) command += " '" + arg + "'";
    const std::string stop = (env_.root() / "stop").string();
    // A test may serve more than once, and a stop file left from the round before would end the
    // new proxy at once.
    std::filesystem::remove(stop);
    // The loop gives up after 600 sleeps of 0.05 s, about 30 s and within the 60 s timeout below.
    // Ending on wait makes the script's exit status that of the proxy.
    const std::string script = command + " & pid=$!; i=0; while [ ! -e '" + stop +
                               "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done; kill -" + signal +
                               " $pid; wait $pid";
    // Checks made before stopServing should be non-fatal: leaving the test early would destroy a
    // joinable thread, which terminates the whole test program.
    serving_ = std::thread([this, script] {
      RunOptions options;
      options.timeout = 60s;
      result_ = runProcess({"sh", "-c", script, VEZE_BINARY}, options);
    });
  }
  RunResult stopServing() {
    writeText(env_.root() / "stop", "");
    // The join must come before result_ is read, since the thread writes it.
    serving_.join();
    return result_;
  }

  TempEnv env_;
  std::thread serving_;
  RunResult result_;
};

TEST_F(ProxyCommandTest, ServesUntilInterruptedWithTheExactLines) {
  FakeEngine engine;
  for (const std::string signal : {"INT", "TERM"}) {
    const int port = freeLoopbackPort();
    const std::string listen = "127.0.0.1:" + std::to_string(port);
    startServing({"--listen", listen}, signal);
    httplib::Client client("127.0.0.1", port);
    // The client yields an empty result while nothing listens yet, so the condition tests health
    // before it reads the status.
    EXPECT_TRUE(eventually([&] {
      auto health = client.Get("/health");
      return health && health->status == 200;
    }));
    const RunResult result = stopServing();
    EXPECT_EQ(result.exitCode, 0) << signal;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "✓ LLM proxy listening on " + listen +
                              "\n  Configure your tool with: OPENAI_BASE_URL=http://" + listen +
                              "\n\nShutting down proxy...\n")
        << signal;
  }
  // The health polls of both rounds leave the count of proxied calls at zero.
  EXPECT_EQ(readText(env_.dataDir() / "proxy_call_count"), "0");
}

TEST_F(ProxyCommandTest, TlsServingNamesTheCertificateAndHttps) {
  const std::string pki = VEZE_PKI_DIR;
  const int port = freeLoopbackPort();
  const std::string listen = "127.0.0.1:" + std::to_string(port);
  startServing({"--listen", listen, "--tls-cert", pki + "/server.pem", "--tls-key", pki + "/server.key"});
  httplib::SSLClient client("127.0.0.1", port);
  // The handshake then does not depend on this client trusting the test certificate.
  client.enable_server_certificate_verification(false);
  EXPECT_TRUE(eventually([&] {
    auto health = client.Get("/health");
    return health && health->body == R"({"ok":true,"proxy":"lvm-v1"})";
  }));
  const RunResult result = stopServing();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_THAT(result.err, StartsWith("✓ LLM proxy listening on " + listen + "\n  TLS: " + pki +
                                     "/server.pem\n  Configure your tool with: OPENAI_BASE_URL=https://" +
                                     listen + "\n"));
}

TEST_F(ProxyCommandTest, StartFailuresOpenNoPortAndEndWithStatusOne) {
  httplib::Server holder;
  const int busy = holder.bind_to_any_port("127.0.0.1");
  // listen_after_bind blocks until stop is called, so it needs a thread of its own; the port is
  // already taken by the bind above.
  std::thread listening([&] { holder.listen_after_bind(); });
  const std::string address = "127.0.0.1:" + std::to_string(busy);
  const RunResult taken = runVeze({"proxy", "--listen", address});
  EXPECT_EQ(taken.exitCode, 1);
  EXPECT_THAT(taken.err, HasSubstr("Error: proxy: failed to start: proxy: failed to listen on " + address +
                                   ": listen tcp " + address + ": bind: address already in use\n"));
  // The expected error says "failed to listen on", which does not contain "listening", so this
  // matches just the success line.
  EXPECT_THAT(taken.err, ::testing::Not(HasSubstr("listening")));
  holder.stop();
  listening.join();

  std::filesystem::remove(env_.dataDir() / "bundle.json");
  // Port 0 lets the system pick a free port, which rules out a busy address as the cause of this
  // failure.
  const RunResult noCredentials = runVeze({"proxy", "--listen", "127.0.0.1:0"});
  EXPECT_EQ(noCredentials.exitCode, 1);
  EXPECT_THAT(noCredentials.err, HasSubstr("Error: proxy: failed to load signer: "));
}

TEST_F(ProxyCommandTest, ConfigurePrintsSuggestionsWithoutCredentials) {
  std::filesystem::remove(env_.dataDir() / "bundle.json");
  const RunResult cursor =
      runVeze({"proxy", "--configure", "--tool", "cursor", "--tls-cert", "/c/proxy.pem"});
  EXPECT_EQ(cursor.exitCode, 0);
  EXPECT_EQ(cursor.err, "");
  EXPECT_THAT(
      cursor.out,
      StartsWith("# Set OPENAI_BASE_URL so cursor sends LLM requests to the proxy. (env)\n"
                 "export OPENAI_BASE_URL=https://127.0.0.1:9999\n\n"
                 "# Shell alias for cursor (current session only). (shell)\n"
                 "alias cursor-proxy='OPENAI_BASE_URL=https://127.0.0.1:9999 cursor'\n\n"
                 "# Cursor settings.json (Settings > Open Settings JSON). (settings)\n"
                 "\"ai.proxyUrl\": \"https://127.0.0.1:9999\"\n\n"
                 "# System-wide HTTP proxy for cursor (requires admin / network preference). (system-proxy)\n"
                 "http_proxy=https://127.0.0.1:9999 https_proxy=https://127.0.0.1:9999 cursor\n\n"
                 "# C-1 Electron certificate demotion: avoid HTTPS on localhost or trust the custom CA. "
                 "(settings)\n# "));
  EXPECT_EQ(cursor.out.substr(cursor.out.size() - 2), "\n\n");

  const RunResult noTool = runVeze({"proxy", "--configure"});
  EXPECT_EQ(noTool.exitCode, 1);
  EXPECT_THAT(noTool.err, StartsWith("Error: --tool is required with --configure\n"));

  // The capital letter is enough for a refusal: provider names are matched by case.
  const RunResult badProvider =
      runVeze({"proxy", "--configure", "--tool", "cursor", "--provider", "Anthropic"});
  EXPECT_EQ(badProvider.exitCode, 1);
  EXPECT_THAT(badProvider.err, StartsWith("Error: provider must be openai or anthropic\n"));
}

}  // namespace
}  // namespace veze::test
