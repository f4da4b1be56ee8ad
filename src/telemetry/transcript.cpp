#include "telemetry/transcript.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <simdjson.h>

#include "telemetry/json_fields.h"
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

struct AssistantLine {
  std::string type;
  std::string uuid;
  std::string timestamp;
  std::string requestId;
  std::string messageId;
  std::string model;
  bool hasUsage = false;
  Usage usage;
};

bool readUsage(simdjson::ondemand::value value, AssistantLine& line) {
  if (isNull(value)) return true;  // a null usage is no usage
  const bool read = forEachMember(value, [&](std::string_view key, simdjson::ondemand::value v) {
    bool ok = true;
    if (keyIs(key, "input_tokens"))
      ok = readInt64(v, line.usage.input);
    else if (keyIs(key, "cache_creation_input_tokens"))
      ok = readInt64(v, line.usage.cacheCreation);
    else if (keyIs(key, "cache_read_input_tokens"))
      ok = readInt64(v, line.usage.cacheRead);
    else if (keyIs(key, "output_tokens"))
      ok = readInt64(v, line.usage.output);
    return ok;
  });
  if (!read) return false;
  line.hasUsage = true;
  return true;
}

bool readMessage(simdjson::ondemand::value value, AssistantLine& line) {
  return forEachMember(value, [&](std::string_view key, simdjson::ondemand::value v) {
    bool ok = true;
    if (keyIs(key, "model"))
      ok = readString(v, line.model);
    else if (keyIs(key, "usage"))
      ok = readUsage(v, line);
    else if (key == "id")
      (void)readString(v, line.messageId);  // grouping only; a stray type is no id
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
  const bool read = forEachMember(object, [&](std::string_view key, simdjson::ondemand::value v) {
    bool ok = true;
    if (keyIs(key, "type"))
      ok = readString(v, line.type);
    else if (keyIs(key, "uuid"))
      ok = readString(v, line.uuid);
    else if (keyIs(key, "timestamp"))
      ok = readString(v, line.timestamp);
    else if (keyIs(key, "message"))
      ok = readMessage(v, line);
    else if (key == "requestId")
      (void)readString(v, line.requestId);
    return ok;
  });
  return read && fullyConsumed(doc);
}

TelemetryTurn turnFrom(const AssistantLine& line) {
  TelemetryTurn turn;
  turn.uuid = line.uuid;
  turn.model = line.model;
  turn.tokensIn = addCounts(line.usage.input, line.usage.cacheCreation);
  turn.tokensOut = line.usage.output;
  turn.cacheTokensRead = line.usage.cacheRead;
  turn.cacheCreationTokens = line.usage.cacheCreation;
  turn.timestamp = line.timestamp;
  return turn;
}

// Keeps the identity of the call's first line and the usage of its most
// complete one.
void mergeInto(TelemetryTurn& turn, const AssistantLine& line) {
  if (line.usage.output <= turn.tokensOut) return;
  const TelemetryTurn fuller = turnFrom(line);
  turn.tokensIn = fuller.tokensIn;
  turn.tokensOut = fuller.tokensOut;
  turn.cacheTokensRead = fuller.cacheTokensRead;
  turn.cacheCreationTokens = fuller.cacheCreationTokens;
}

struct Gathered {
  TelemetryTurn turn;
  std::uint64_t offset = 0;  // of the call's first line
};

}  // namespace

Result<TranscriptScan> parseTelemetryTurns(ReadBytes source, std::uint64_t startOffset) {
  LineReader reader(std::move(source), startOffset);
  simdjson::ondemand::parser parser;
  std::vector<Gathered> gathered;
  std::unordered_map<std::string, std::size_t> byCall;
  const Needle assistant(kAssistantMarker);

  for (;;) {
    auto next = reader.nextContaining(assistant);
    if (!next) return fail(next.error());
    if (!*next) break;
    const Line& line = **next;

    AssistantLine decoded;
    if (!decodeLine(parser, line.text, decoded)) continue;
    if (decoded.type != kAssistantType || !decoded.hasUsage || decoded.model == kSyntheticModel) continue;

    if (decoded.messageId.empty()) {
      gathered.push_back({turnFrom(decoded), line.offset});
      continue;
    }
    std::string call = decoded.messageId + '\n' + decoded.requestId;
    auto [it, fresh] = byCall.try_emplace(std::move(call), gathered.size());
    if (fresh) {
      gathered.push_back({turnFrom(decoded), line.offset});
    } else {
      mergeInto(gathered[it->second].turn, decoded);
    }
  }

  TranscriptScan scan;
  const std::uint64_t completeUpTo = reader.completeUpTo();
  scan.resumeOffset = gathered.empty() ? completeUpTo : std::min(gathered.back().offset, completeUpTo);
  for (auto& entry : gathered) {
    if (entry.turn.tokensIn == 0 && entry.turn.tokensOut == 0) continue;
    scan.turns.push_back(std::move(entry.turn));
  }
  return scan;
}

}  // namespace veze::telemetry
