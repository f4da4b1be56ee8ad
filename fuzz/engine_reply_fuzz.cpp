// libFuzzer target for what a hook does with the engine's reply: the
// compaction summary, the confirm-gate answer, the budget nudge and the
// session figures. Any reply must be handled without crashing, throwing or
// leaking; a summary or a permission answer that comes out is always one
// JSON object.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "base/json_read.h"
#include "hooks/emit.h"
#include "hooks/engine_reply.h"
#include "state/session_state.h"

namespace {

bool isJsonObject(std::string_view text) {
  auto document = veze::json::parse(text);
  return document && document->is_object();
}

}  // namespace

// Nudges and the gate are switched on in a data directory of the fuzzer's
// own, so every path of the reply handling runs.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/veze-fuzz-XXXXXX";
  const char* root = ::mkdtemp(pattern);
  if (root == nullptr) std::abort();
  ::setenv("LOCALAPPDATA", root, 1);
  std::filesystem::create_directories(std::filesystem::path(root) / "veze");
  std::ofstream(std::filesystem::path(root) / "veze" / "prefs.json")
      << R"({"nudge_opt_in":true,"gate_opt_in":true})";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  for (std::string_view goal : {"", "ship the parser"}) {
    if (auto summary = veze::hooks::preCompactSummary(reply, goal); summary && !isJsonObject(*summary)) {
      __builtin_trap();
    }
  }
  std::ostringstream out, err;
  if (veze::hooks::renderBudgetGate(reply, "claude-code", out, err) && !isJsonObject(out.str()))
    __builtin_trap();
  veze::hooks::renderBudgetNudge(reply, err);
  if (auto document = veze::json::parse(reply); document && document->is_object()) {
    veze::state::SessionState record;
    veze::hooks::takeEngineFigures(*document, record);
  }
  return 0;
}
