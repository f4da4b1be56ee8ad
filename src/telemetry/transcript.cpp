#include "telemetry/transcript.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <simdjson.h>

#include "base/json_fields.h"
#include "telemetry/needle.h"

namespace veze::telemetry {
namespace {

static_assert(simdjson::SIMDJSON_PADDING <= LineReader::kPadding);

// Only lines holding this text can be assistant turns; the rest are never
// parsed.
constexpr std::string_view kAssistantMarker = "\"assistant\"";
constexpr std::string_view kAssistantType = "assistant";
// Lines the tool writes itself (errors, interruptions) with no model call.
constexpr std::string_view kSyntheticModel = "<synthetic>";

struct Usage {
  std::int64_t input = 0;
  std::int64_t cacheCreation = 0;
  std::int64_t cacheRead = 0;
  std::int64_t output = 0;
};

// Views into the parser's buffer, valid until the next line is parsed: the
// lines of calls already sent are dropped without a copy.
struct AssistantLine {
  std::string_view type;
  std::string_view uuid;
  std::string_view timestamp;
  std::string_view requestId;
  std::string_view messageId;
  std::string_view model;
  bool hasUsage = false;
  Usage usage;
};

bool readUsage(simdjson::ondemand::value value, AssistantLine& line) {
  if (json::isNull(value)) return true;  // a null usage is no usage
  const bool read = json::forEachMember(value, [&](std::string_view key, simdjson::ondemand::value v) {
    bool ok = true;
    if (json::keyIs(key, "input_tokens"))
      ok = json::readInt64(v, line.usage.input);
    else if (json::keyIs(key, "cache_creation_input_tokens"))
      ok = json::readInt64(v, line.usage.cacheCreation);
    else if (json::keyIs(key, "cache_read_input_tokens"))
      ok = json::readInt64(v, line.usage.cacheRead);
    else if (json::keyIs(key, "output_tokens"))
      ok = json::readInt64(v, line.usage.output);
    return ok;
  });
  if (!read) return false;
  line.hasUsage = true;
  return true;
}

bool readMessage(simdjson::ondemand::value value, AssistantLine& line) {
  return json::forEachMember(value, [&](std::string_view key, simdjson::ondemand::value v) {
    bool ok = true;
    if (json::keyIs(key, "model"))
      ok = json::readString(v, line.model);
    else if (json::keyIs(key, "usage"))
      ok = readUsage(v, line);
    else if (key == "id")
      (void)json::readString(v, line.messageId);  // grouping only; a stray type is no id
    return ok;
  });
}

// The fields of one line, or false when it does not decode.
bool decodeLine(simdjson::ondemand::parser& parser, std::string_view text, AssistantLine& line) {
  simdjson::ondemand::document doc;
  if (parser.iterate(text.data(), text.size(), text.size() + simdjson::SIMDJSON_PADDING).get(doc))
    return false;
  simdjson::ondemand::object object;
  if (doc.get_object().get(object)) return false;
  const bool read = json::forEachMember(object, [&](std::string_view key, simdjson::ondemand::value v) {
    bool ok = true;
    if (json::keyIs(key, "type"))
      ok = json::readString(v, line.type);
    else if (json::keyIs(key, "uuid"))
      ok = json::readString(v, line.uuid);
    else if (json::keyIs(key, "timestamp"))
      ok = json::readString(v, line.timestamp);
    else if (json::keyIs(key, "message"))
      ok = readMessage(v, line);
    else if (key == "requestId")
      (void)json::readString(v, line.requestId);
    return ok;
  });
  return read && json::fullyConsumed(doc);
}

void setUsage(TelemetryTurn& turn, const Usage& usage) {
  turn.tokensIn = addCounts(usage.input, usage.cacheCreation);
  turn.tokensOut = usage.output;
  turn.cacheTokensRead = usage.cacheRead;
  turn.cacheCreationTokens = usage.cacheCreation;
}

TelemetryTurn turnFrom(const AssistantLine& line) {
  TelemetryTurn turn;
  turn.uuid.assign(line.uuid);
  turn.model.assign(line.model);
  turn.timestamp.assign(line.timestamp);
  setUsage(turn, line.usage);
  return turn;
}

// Keeps the identity of the call's first line and the usage of its most
// complete one.
void mergeInto(TelemetryTurn& turn, const AssistantLine& line) {
  if (line.usage.output > turn.tokensOut) setUsage(turn, line.usage);
}

// Calls by "message"."id" and "requestId": where each one's turn is.
using CallIndex = std::unordered_map<std::string, std::size_t>;
// A call whose turn was sent before: its lines are recognised, not kept.
constexpr std::size_t kSentCall = static_cast<std::size_t>(-1);

}  // namespace

Result<TranscriptScan> parseTelemetryTurns(ReadBytes source, std::uint64_t startOffset,
                                           const CursorSet& alreadySent) {
  LineReader reader(std::move(source), startOffset);
  simdjson::ondemand::parser parser;
  TranscriptScan scan;
  CallIndex byCall;
  std::string callKey;                          // reused: most lines belong to a call already seen
  std::optional<std::uint64_t> lastCallOffset;  // of the last call's first line
  const Needle assistant(kAssistantMarker);

  // The new call's index in scan.turns, or kSentCall.
  const auto startCall = [&](const AssistantLine& decoded, std::uint64_t offset) {
    lastCallOffset = offset;
    if (alreadySent.contains(decoded.uuid)) return kSentCall;
    scan.turns.push_back(turnFrom(decoded));
    return scan.turns.size() - 1;
  };

  for (;;) {
    auto next = reader.nextContaining(assistant);
    if (!next) return fail(next.error());
    if (!*next) break;
    const Line& line = **next;

    AssistantLine decoded;
    if (!decodeLine(parser, line.text, decoded)) continue;
    if (decoded.type != kAssistantType || !decoded.hasUsage || decoded.model == kSyntheticModel) continue;

    if (decoded.messageId.empty()) {
      (void)startCall(decoded, line.offset);
      continue;
    }
    callKey.assign(decoded.messageId).append(1, '\n').append(decoded.requestId);
    if (auto known = byCall.find(callKey); known != byCall.end()) {
      if (known->second != kSentCall) mergeInto(scan.turns[known->second], decoded);
      continue;
    }
    byCall.emplace(callKey, startCall(decoded, line.offset));
  }

  const std::uint64_t completeUpTo = reader.completeUpTo();
  scan.resumeOffset = lastCallOffset ? std::min(*lastCallOffset, completeUpTo) : completeUpTo;
  std::erase_if(scan.turns,
                [](const TelemetryTurn& turn) { return turn.tokensIn == 0 && turn.tokensOut == 0; });
  return scan;
}

}  // namespace veze::telemetry
