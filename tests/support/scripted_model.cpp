/*
 * Starts a node server as a child, learns its port through a file and later reads its log. The
 * constructor holds a write pipe to the child and leaves the port at 0 if none is reported in
 * time. The destructor closes that pipe, and pclose then waits for the child to end.
 */
#include "scripted_model.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "file_util.h"

namespace veze::test {

std::filesystem::path aiCliBinDir() {
  if (const char* root = std::getenv("VEZE_AI_CLIS"); root && *root)
    return std::filesystem::path(root) / "bin";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "") / ".cache" / "veze-ai-clis" / "bin";
}

bool nodeAvailable() { return std::system("node --version > /dev/null 2>&1") == 0; }

ScriptedModel::ScriptedModel(const std::filesystem::path& dir) : log_(dir / "model-requests.jsonl") {
  const std::filesystem::path portFile = dir / "model-port.txt";
  const std::string command = "exec node '" + std::string(VEZE_SOURCE_DIR) +
                              "/tools/scripted-model/server.mjs' --port 0 --stdin-lifeline --log '" +
                              log_.string() + "' > '" + portFile.string() + "'";
  pipe_ = popen(command.c_str(), "w");
  // Bounded: ten seconds for node to print its port.
  for (int i = 0; pipe_ && i < 200 && port_ == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!std::filesystem::exists(portFile)) continue;
    std::string text = readText(portFile);
    // The file can exist before its text is complete, so the line feed must be there too.
    // "listening " is ten characters: "listening 4312\n" gives 4312.
    if (text.starts_with("listening ") && text.ends_with("\n")) port_ = std::stoi(text.substr(10));
  }
}

ScriptedModel::~ScriptedModel() {
  if (pipe_) pclose(pipe_);
}

std::vector<nlohmann::json> ScriptedModel::calls() const {
  std::vector<nlohmann::json> out;
  if (!std::filesystem::exists(log_)) return out;
  std::string text = readText(log_);
  // A last line without its line feed is not parsed, as it may still be half written.
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    auto entry = nlohmann::json::parse(text.substr(start, end - start));
    if (entry.contains("usage")) out.push_back(entry["usage"]);
  }
  return out;
}

}  // namespace veze::test
