/*
 * Locates a Copilot session's event log under the home directory and turns its lines into
 * telemetry turns. Parsing first drops lines that mention neither event name, decodes the rest
 * with simdjson into a flat EventLine, and builds a turn from a usage record or an assistant
 * message. One model call can appear as both, so turns are held back until the whole log is read,
 * and messages whose call has a recorded usage are then left out. A line that does not decode is
 * skipped, while a read failure fails the whole parse.
 */
#include "telemetry/copilot_log.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include <simdjson.h>

#include "base/json_fields.h"
#include "base/strings.h"
#include "platform/env.h"
#include "telemetry/line_reader.h"
#include "telemetry/needle.h"

namespace veze::telemetry {
namespace {

constexpr std::string_view kAssistantMessage = "assistant.message";
constexpr std::string_view kUsageRecord = "session.usage_record";
constexpr std::string_view kEventsFile = "events.jsonl";

struct CallUsage {
  std::string model;
  std::string apiCallId;
  std::int64_t input = 0;
  std::int64_t output = 0;
  std::int64_t cacheRead = 0;
  std::int64_t cacheWrite = 0;
};

// Holds the members of both event kinds; a fresh one per line keeps values of one event from
// leaking into the next. `apiCallId` here comes from the data object itself, the one in `usage`
// from its nested usage object.
struct EventLine {
  std::string type;
  std::string id;
  std::string timestamp;
  std::string messageId;
  std::string model;
  std::string apiCallId;
  std::int64_t outputTokens = 0;
  bool hasUsage = false;
  CallUsage usage;
};

bool readCallUsage(simdjson::ondemand::value value, EventLine& line) {
  if (json::isNull(value)) return true;  // a null usage is no usage
  const bool read = json::forEachMember(value, [&](std::string_view key, simdjson::ondemand::value v) {
    bool ok = true;
    if (json::keyIs(key, "model"))
      ok = json::readString(v, line.usage.model);
    else if (json::keyIs(key, "apiCallId"))
      ok = json::readString(v, line.usage.apiCallId);
    else if (json::keyIs(key, "inputTokens"))
      ok = json::readInt64(v, line.usage.input);
    else if (json::keyIs(key, "outputTokens"))
      ok = json::readInt64(v, line.usage.output);
    else if (json::keyIs(key, "cacheReadTokens"))
      ok = json::readInt64(v, line.usage.cacheRead);
    else if (json::keyIs(key, "cacheWriteTokens"))
      ok = json::readInt64(v, line.usage.cacheWrite);
    return ok;
  });
  if (!read) return false;
  // Set only after the whole object was read, so a null or absent usage leaves it false and a
  // usage record without one yields no turn.
  line.hasUsage = true;
  return true;
}

bool readData(simdjson::ondemand::value value, EventLine& line) {
  return json::forEachMember(value, [&](std::string_view key, simdjson::ondemand::value v) {
    bool ok = true;
    if (json::keyIs(key, "messageId"))
      ok = json::readString(v, line.messageId);
    else if (json::keyIs(key, "model"))
      ok = json::readString(v, line.model);
    else if (json::keyIs(key, "outputTokens"))
      ok = json::readInt64(v, line.outputTokens);
    else if (json::keyIs(key, "usage"))
      ok = readCallUsage(v, line);
    else if (key == "apiCallId")
      (void)json::readString(v, line.apiCallId);
    // The result of reading apiCallId is dropped, so a value of the wrong type does not reject the
    // line; the message merely cannot be matched to a usage record.
    return ok;
  });
}

// The buffer behind `text` must have SIMDJSON_PADDING readable bytes past its end, because
// simdjson is told so here and reads beyond the text. Both callbacks below fill `line` as members
// come, so after a false return it may be half filled.
bool decodeEvent(simdjson::ondemand::parser& parser, std::string_view text, EventLine& line) {
  simdjson::ondemand::document doc;
  if (parser.iterate(text.data(), text.size(), text.size() + simdjson::SIMDJSON_PADDING).get(doc))
    return false;
  simdjson::ondemand::object object;
  if (doc.get_object().get(object)) return false;
  const bool read = json::forEachMember(object, [&](std::string_view key, simdjson::ondemand::value v) {
    bool ok = true;
    if (json::keyIs(key, "type"))
      ok = json::readString(v, line.type);
    else if (json::keyIs(key, "timestamp"))
      ok = json::readString(v, line.timestamp);
    else if (json::keyIs(key, "data"))
      ok = readData(v, line);
    else if (key == "id")
      (void)json::readString(v, line.id);
    return ok;
  });
  // On-demand parsing checks only what it walks over, so a line counts as decoded only when the
  // document was also used up to its end.
  return read && json::fullyConsumed(doc);
}

// A usage record's input count includes the cache reads; the turn's input
// does not.
std::optional<TelemetryTurn> usageRecordTurn(const EventLine& line) {
  const CallUsage& u = line.usage;
  const auto model = trimSpace(u.model.empty() ? line.model : u.model);
  if (model.empty()) return std::nullopt;
  const std::int64_t cacheRead = std::max<std::int64_t>(u.cacheRead, 0);
  const std::int64_t cacheWrite = std::max<std::int64_t>(u.cacheWrite, 0);
  const std::int64_t output = std::max<std::int64_t>(u.output, 0);
  // With inputTokens 1000 and cacheReadTokens 700 the turn gets 300 input tokens and 700 cache
  // reads; more cache reads than input gives 0, not a negative count.
  const std::int64_t input = std::max<std::int64_t>(addCounts(u.input, -cacheRead), 0);
  if (input == 0 && output == 0 && cacheRead == 0 && cacheWrite == 0) return std::nullopt;
  TelemetryTurn turn;
  // The uuid is what the sender remembers as sent, so it has to be the same each time the log is
  // read again; the event's id serves when the call has none.
  turn.uuid = u.apiCallId.empty() ? line.id : u.apiCallId;
  turn.model = std::string(model);
  turn.tokensIn = input;
  turn.tokensOut = output;
  turn.cacheTokensRead = cacheRead;
  turn.cacheCreationTokens = cacheWrite;
  turn.timestamp = line.timestamp;
  return turn;
}

// Such a message gives only an output count, so the turn's input and cache counts keep their
// defaults.
std::optional<TelemetryTurn> assistantMessageTurn(const EventLine& line) {
  const auto model = trimSpace(line.model);
  if (model.empty() || line.outputTokens == 0) return std::nullopt;
  TelemetryTurn turn;
  turn.uuid = line.messageId;
  turn.model = std::string(model);
  turn.tokensOut = line.outputTokens;
  turn.timestamp = line.timestamp;
  return turn;
}

bool isFile(const std::filesystem::path& path) {
  // The error_code overload makes a missing or unreadable path a plain false instead of an
  // exception.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::vector<std::filesystem::path> copilotSessionStateDirs() {
  const auto home = platform::homeDir();
  if (home.empty()) return {};
  return {home / ".copilot" / "session-state", home / ".config" / "github-copilot" / "session-state"};
}

std::vector<std::filesystem::path> copilotTranscriptPaths(std::string_view sessionId) {
  const auto id = trimSpace(sessionId);
  // A session id names one folder inside a root, never the root's parent.
  if (id.empty() || id == "." || id == ".." || id.find_first_of("/\\") != std::string_view::npos) return {};
  std::vector<std::filesystem::path> paths;
  for (const auto& root : copilotSessionStateDirs()) paths.push_back(root / id / kEventsFile);
  return paths;
}

std::optional<std::filesystem::path> findCopilotTranscriptPath(std::string_view sessionId) {
  for (const auto& path : copilotTranscriptPaths(sessionId)) {
    if (isFile(path)) return path;
  }
  return std::nullopt;
}

Result<std::vector<TelemetryTurn>> parseCopilotTranscriptTurns(ReadBytes source) {
  LineReader reader(std::move(source));
  // One parser serves all lines, so its internal buffers are reused rather than allocated per
  // line.
  simdjson::ondemand::parser parser;
  struct Found {
    TelemetryTurn turn;
    std::string apiCallId;  // set for assistant messages that name their call
  };
  std::vector<Found> found;
  std::set<std::string, std::less<>> recordedCalls;
  const Needle message(kAssistantMessage);
  const Needle usageRecord(kUsageRecord);
  for (;;) {
    auto next = reader.next();
    if (!next) return fail(next.error());
    if (!*next) break;
    const std::string_view text = (*next)->text;
    // A cheap text search spares most other events the JSON parse; a line that only quotes one of
    // the names passes here and is dropped by the type checks below.
    if (!message.foundIn(text) && !usageRecord.foundIn(text)) continue;

    EventLine line;
    // A malformed line, such as a last one still being written, costs only itself.
    if (!decodeEvent(parser, text, line)) continue;
    if (line.type == kUsageRecord && line.hasUsage) {
      if (auto turn = usageRecordTurn(line)) {
        // A call is noted only when its record gave a turn. A record with all counts zero or no
        // model therefore does not suppress the assistant message of the same call.
        if (!line.usage.apiCallId.empty()) recordedCalls.insert(line.usage.apiCallId);
        found.push_back({std::move(*turn), {}});
      }
    } else if (line.type == kAssistantMessage) {
      if (auto turn = assistantMessageTurn(line)) found.push_back({std::move(*turn), line.apiCallId});
    }
  }
  std::vector<TelemetryTurn> turns;
  // This needs a second pass because a record may follow its message: a message of call "c1" and a
  // later record of "c1" give one turn, the record's. Log order is kept.
  for (auto& entry : found) {
    // The call's usage record already counts this message.
    if (!entry.apiCallId.empty() && recordedCalls.contains(entry.apiCallId)) continue;
    turns.push_back(std::move(entry.turn));
  }
  return turns;
}

}  // namespace veze::telemetry
