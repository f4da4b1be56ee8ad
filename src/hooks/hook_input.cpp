// Hook input decoding: two key layouts read from one parse, then merged.

#include "hooks/hook_input.h"

#include <array>
#include <exception>
#include <utility>

#include "base/json_read.h"
#include "platform/console.h"

namespace veze::hooks {
namespace {

// The values index kRecordNames and FieldKeys::keys, so they must match the order of the names
// there.
enum Layout : std::size_t { kSnake = 0, kCamel = 1 };

constexpr std::array<std::string_view, 2> kRecordNames = {"hookStdin", "hookStdinCamel"};
// The camelCase layout names the event either way; "hookEventName" wins.
constexpr std::string_view kCamelEventFallback = "hookType";

// Ties a member to its key in each layout, so that one loop can decode or merge it. A HookStdin
// member without a row in the tables below is neither read from its own key nor merged.
template <typename T>
struct FieldKeys {
  T HookStdin::*field;
  std::array<std::string_view, 2> keys;  // indexed by Layout
};

constexpr std::array<FieldKeys<std::string>, 6> kStringFields = {{
    {&HookStdin::sessionId, {"session_id", "sessionId"}},
    {&HookStdin::hookEventName, {"hook_event_name", "hookEventName"}},
    {&HookStdin::toolName, {"tool_name", "toolName"}},
    {&HookStdin::transcriptPath, {"transcript_path", "transcriptPath"}},
    {&HookStdin::prompt, {"prompt", "prompt"}},
    {&HookStdin::cwd, {"cwd", "cwd"}},
}};
constexpr std::array<FieldKeys<std::optional<nlohmann::json>>, 2> kObjectFields = {{
    {&HookStdin::toolInput, {"tool_input", "toolInput"}},
    {&HookStdin::toolResponse, {"tool_response", "toolResponse"}},
}};
constexpr std::array<FieldKeys<std::int64_t>, 2> kIntegerFields = {{
    {&HookStdin::contextWindowCurrent, {"context_window_current", "contextWindowCurrent"}},
    {&HookStdin::contextWindowMax, {"context_window_max", "contextWindowMax"}},
}};

// The tables hold different member types, so the visitor must be generic; overloads of read and
// present then pick the handling for each type.
template <typename Visit>
void forEachField(Visit&& visit) {
  for (const auto& f : kStringFields) visit(f);
  for (const auto& f : kObjectFields) visit(f);
  for (const auto& f : kIntegerFields) visit(f);
}

void read(json::FieldReader& reader, std::string_view key, std::string& out) { reader.string(key, out); }
void read(json::FieldReader& reader, std::string_view key, std::int64_t& out) { reader.int64(key, out); }
void read(json::FieldReader& reader, std::string_view key, std::optional<nlohmann::json>& out) {
  nlohmann::json value;
  // The optional is set only after a successful read, which keeps an empty object distinct from an
  // absent one.
  if (reader.object(key, value)) out = std::move(value);
}

bool present(const std::string& value) { return !value.empty(); }
// Zero cannot be told from absent: "context_window_max": 0 beside "contextWindowMax": 200000
// merges to 200000.
bool present(std::int64_t value) { return value != 0; }
bool present(const std::optional<nlohmann::json>& value) { return value.has_value(); }

struct Decoded {
  HookStdin record;
  bool clean = false;  // no field had a value of the wrong type
};

Decoded decodeLayout(const nlohmann::json& document, Layout layout) {
  json::FieldReader reader(document, kRecordNames[layout]);
  Decoded out;
  forEachField([&](const auto& f) { read(reader, f.keys[layout], out.record.*f.field); });
  if (layout == kCamel) {
    std::string hookType;
    // Read even when hookEventName was given, so a hookType of the wrong type still marks the
    // layout as not clean.
    reader.string(kCamelEventFallback, hookType);
    if (out.record.hookEventName.empty()) out.record.hookEventName = std::move(hookType);
  }
  out.clean = !reader.error().has_value();
  return out;
}

HookStdin decode(std::string_view bytes) {
  auto document = json::parse(bytes);
  if (!document) return {};
  // The clean flag is ignored for this layout: a wrong type costs only its own field, and the
  // others are kept.
  HookStdin merged = decodeLayout(*document, kSnake).record;
  Decoded camel = decodeLayout(*document, kCamel);
  // The keys "prompt" and "cwd" belong to both layouts, so a bad value there counts here too:
  // {"sessionId": "a", "cwd": 5} yields an empty session id, while with "session_id" the "a" would
  // survive.
  if (!camel.clean) return merged;
  forEachField([&](const auto& f) {
    if (!present(merged.*f.field)) merged.*f.field = std::move(camel.record.*f.field);
  });
  return merged;
}

}  // namespace

HookStdin decodeHookStdin(std::string_view bytes) {
  // A hook must answer its tool whatever arrived; running out of memory on
  // a giant document degrades to "no input" rather than a crash.
  try {
    return decode(bytes);
  } catch (const std::exception&) {
    return {};
  }
}

HookStdin readHookStdin() {
  if (platform::stdinIsInteractive()) return {};
  return decodeHookStdin(platform::readAllStdin());
}

}  // namespace veze::hooks
