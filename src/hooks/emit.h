// `veze emit`: one AI-tool hook event becomes one signal to the engine, and
// the engine's reply (or the hook answer made from it) goes back to the tool.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "base/error.h"
#include "hooks/hook_input.h"

namespace veze::hooks {

struct EmitRequest {
  std::string event;
  std::string tool;
  std::string session;
  std::string goal;
  std::int64_t tokensUsed = 0;
  double costUsd = 0;
  std::string model;
  std::string success;
  std::int64_t tokensSaved = 0;
};

// Runs one hook event with the already read hook input. The answer goes to
// `out` with no newline added, warnings to `err`. Fails only without an
// event or session, without credentials, for an unencodable packet, or
// when the spool cannot be written and delivery failed too.
Status runEmit(const EmitRequest& request, const HookStdin& input, std::ostream& out, std::ostream& err);

// The compaction summary for a PreCompact reply, if the engine gave one or
// asked for compression.
std::optional<std::string> preCompactSummary(std::string_view reply, std::string_view goal);

}  // namespace veze::hooks
