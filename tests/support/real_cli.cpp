/*
 * Runs the installed AI CLIs as child processes whose model calls go to a local scripted server.
 * The suite setup resolves the CLI folder once; each test's setup then skips or starts the server.
 * Both run methods build an environment list and pass it to runCli, which starts the process in
 * the test's work folder.
 */
#include "real_cli.h"

#include <chrono>

namespace veze::test {

std::filesystem::path* RealCliTest::binDir_ = nullptr;

void RealCliTest::SetUpTestSuite() { binDir_ = new std::filesystem::path(aiCliBinDir()); }

void RealCliTest::TearDownTestSuite() {
  delete binDir_;
  binDir_ = nullptr;
}

void RealCliTest::SetUp() {
  // A skip returns from SetUp and keeps the test body from running, so model_ stays empty without
  // being dereferenced.
  if (!std::filesystem::exists(*binDir_ / "claude") || !std::filesystem::exists(*binDir_ / "copilot")) {
    GTEST_SKIP() << "AI CLIs not installed in " << binDir_->string() << " (run scripts/ai-clis.sh)";
  }
  if (!nodeAvailable()) GTEST_SKIP() << "node not found";
  provisionTestBundle(env_);
  model_.emplace(env_.root());
  ASSERT_NE(model_->port(), 0) << "scripted model did not start";
  std::filesystem::create_directories(work());
}

RunResult RealCliTest::runClaude(std::vector<std::string> args, EnvChanges extra) {
  EnvChanges env = {{"ANTHROPIC_BASE_URL", model_->baseUrl()},
                    {"ANTHROPIC_API_KEY", "sk-scripted"},
                    {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"}};
  env.insert(env.end(), extra.begin(), extra.end());
  return runCli("claude", std::move(args), std::move(env));
}

RunResult RealCliTest::runCopilot(std::vector<std::string> args, EnvChanges extra) {
  EnvChanges env = {{"COPILOT_OFFLINE", "true"},
                    {"COPILOT_PROVIDER_BASE_URL", model_->baseUrl() + "/v1"},
                    {"COPILOT_PROVIDER_TYPE", "openai"},
                    {"COPILOT_PROVIDER_API_KEY", "sk-scripted"},
                    {"COPILOT_MODEL", "gpt-4.1"}};
  env.insert(env.end(), extra.begin(), extra.end());
  return runCli("copilot", std::move(args), std::move(env));
}

RunResult RealCliTest::runCli(const std::string& name, std::vector<std::string> args, EnvChanges env) {
  // runProcess takes the program as argv[0]; the full path avoids a PATH lookup that could find
  // another installed copy.
  args.insert(args.begin(), (*binDir_ / name).string());
  RunOptions options;
  options.env = std::move(env);
  options.workingDir = work();
  options.timeout = std::chrono::seconds(180);
  return runProcess(args, options);
}

}  // namespace veze::test
