// Hook input: the JSON document an AI tool hands to a hook on standard input.
//
// Tools name the same facts in snake_case ("session_id", "hook_event_name")
// or camelCase ("sessionId", "hookEventName" or "hookType"). Both layouts are
// decoded from the same bytes and folded into one record, the snake_case
// value winning wherever it is present.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace veze::hooks {

// The merged hook input. Empty strings, absent objects and zero counts mean
// the tool did not say (or said it in a form that could not be decoded).
struct HookStdin {
  std::string sessionId{};  // the tool's own session id, not necessarily a UUID
  std::string hookEventName{};
  std::string toolName{};  // the tool call inside the AI tool ("Bash", "edit")
  // Free-form objects as they came, numbers held as doubles. An empty object
  // is present; null or another type is absent.
  std::optional<nlohmann::json> toolInput{};
  std::optional<nlohmann::json> toolResponse{};
  std::string transcriptPath{};
  std::string prompt{};
  std::string cwd{};
  std::int64_t contextWindowCurrent = 0;
  std::int64_t contextWindowMax = 0;

  friend bool operator==(const HookStdin&, const HookStdin&) = default;
};

// Decodes and merges both key layouts. Never fails: text that is not JSON
// gives an empty record, a value of the wrong type leaves its field empty,
// and any type error in the camelCase layout discards that layout whole.
HookStdin decodeHookStdin(std::string_view bytes);

// Reads standard input to its end once and decodes it. An interactive
// console is not read at all (a person ran the hook by hand): empty record.
HookStdin readHookStdin();

}  // namespace veze::hooks
