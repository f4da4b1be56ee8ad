// The scripted model (tools/scripted-model/server.mjs) for tests that run
// the real AI CLIs, and where scripts/ai-clis.sh installs those CLIs.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace veze::test {

// The folder holding the installed CLIs' executables: $VEZE_AI_CLIS/bin, or
// ~/.cache/veze-ai-clis/bin. Read it before a test moves HOME.
std::filesystem::path aiCliBinDir();

// True when node runs; the scripted model and the CLIs need it.
bool nodeAvailable();

// The model, alive while this object is: it ends when the pipe to its
// standard input closes, so a failed test cannot leave it running.
class ScriptedModel {
 public:
  explicit ScriptedModel(const std::filesystem::path& dir);
  ~ScriptedModel();
  ScriptedModel(const ScriptedModel&) = delete;
  ScriptedModel& operator=(const ScriptedModel&) = delete;

  int port() const { return port_; }  // 0 when it did not start
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The usage the model reported, one entry per model call.
  std::vector<nlohmann::json> calls() const;

 private:
  std::filesystem::path log_;
  std::FILE* pipe_ = nullptr;
  int port_ = 0;
};

}  // namespace veze::test
