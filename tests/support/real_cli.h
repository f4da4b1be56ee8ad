// Headless sessions of the real Claude Code and Copilot CLIs against the
// scripted model, with a provisioned credential bundle and the fake engine
// standing in for the service. The CLIs come from scripts/ai-clis.sh;
// without them (or without node) every test of a suite built on this skips.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fake_engine.h"
#include "process_runner.h"
#include "scripted_model.h"
#include "temp_env.h"

namespace veze::test {

class RealCliTest : public ::testing::Test {
 protected:
  using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

  // A prompt that makes the scripted model call a tool, then answer.
  static constexpr std::string_view kPrompt = "List the files here, then say done.";

  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  // The session's working folder (created).
  std::filesystem::path work() const { return env_.root() / "work"; }

  // `claude` and `copilot` run in work() with `args`, pointed at the
  // scripted model, with `extra` applied to the environment last.
  RunResult runClaude(std::vector<std::string> args, EnvChanges extra = {});
  RunResult runCopilot(std::vector<std::string> args, EnvChanges extra = {});

  TempEnv env_;
  FakeEngine engine_;
  std::optional<ScriptedModel> model_;

 private:
  RunResult runCli(const std::string& name, std::vector<std::string> args, EnvChanges env);

  // Read before any test moves HOME.
  static std::filesystem::path* binDir_;
};

}  // namespace veze::test
