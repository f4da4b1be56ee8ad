// The final usage of a Copilot session, read from its shutdown event.
#include <algorithm>
#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "base/strings.h"
#include "telemetry/copilot_log.h"
#include "telemetry/line_reader.h"
#include "telemetry/needle.h"

namespace veze::telemetry {
namespace {

constexpr std::string_view kShutdown = "session.shutdown";

struct Counts {
  std::int64_t input = 0;
  std::int64_t output = 0;
  std::int64_t cacheRead = 0;
  std::int64_t cacheWrite = 0;

  bool anyAboveZero() const { return input > 0 || output > 0 || cacheRead > 0 || cacheWrite > 0; }
  Counts clamped() const {
    auto z = [](std::int64_t v) { return std::max<std::int64_t>(v, 0); };
    return {z(input), z(output), z(cacheRead), z(cacheWrite)};
  }
};

// The parser stores non-negative integers as unsigned, so a count of 9223372036854775808 passes as
// an integer but would turn negative when read as int64; it is refused here. A float is refused as
// well, even 12.0.
bool fitsInt64(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= INT64_MAX;
  return value.is_number_integer();
}

// Reads as a strict struct decoder would: a null or absent member leaves
// the value alone, any other type mismatch rejects the whole event.
class Strict {
 public:
  // A null result stands for both an absent member and one of the wrong type; only `ok` tells them
  // apart, so callers read on and test it at the end.
  const nlohmann::json* object(const nlohmann::json& parent, std::string_view key) {
    const auto* value = member(parent, key);
    if (value && !value->is_object()) ok = false;
    return value && value->is_object() ? value : nullptr;
  }
  void integer(const nlohmann::json& parent, std::string_view key, std::int64_t& out) {
    const auto* value = member(parent, key);
    if (!value) return;
    if (fitsInt64(*value)) {
      out = value->get<std::int64_t>();
    } else {
      ok = false;
    }
  }
  void text(const nlohmann::json& parent, std::string_view key, std::string& out) {
    const auto* value = member(parent, key);
    if (!value) return;
    if (value->is_string())
      out = value->get<std::string>();
    else
      ok = false;
  }
  // {"input":{"tokenCount":N}, "cache_read":…, "cache_write":…, "output":…}.
  // Its key names are not documented by the tool, so a shape that does not
  // fit reads as zero instead of rejecting the event.
  static Counts tokenDetails(const nlohmann::json& details) {
    Counts counts;
    const std::array<std::pair<std::string_view, std::int64_t*>, 4> keys = {{
        {"input", &counts.input},
        {"output", &counts.output},
        {"cache_read", &counts.cacheRead},
        {"cache_write", &counts.cacheWrite},
    }};
    // Each key is read independently: an entry that is missing, not an object or without a usable
    // tokenCount leaves its own count at zero and the others still count.
    for (const auto& [key, target] : keys) {
      const auto* entry = member(details, key);
      const auto* count = entry && entry->is_object() ? member(*entry, "tokenCount") : nullptr;
      if (count && fitsInt64(*count)) *target = count->get<std::int64_t>();
    }
    return counts;
  }
  // {"inputTokens", "outputTokens", "cacheReadTokens", "cacheWriteTokens"}:
  // the input count there includes the cache reads and writes.
  Counts usage(const nlohmann::json& usage) {
    Counts counts;
    integer(usage, "inputTokens", counts.input);
    integer(usage, "outputTokens", counts.output);
    integer(usage, "cacheReadTokens", counts.cacheRead);
    integer(usage, "cacheWriteTokens", counts.cacheWrite);
    // Negative cache counts are taken as zero first, or subtracting them would raise the input.
    // With inputTokens 1000, cacheReadTokens 700 and cacheWriteTokens 100, the input becomes 200;
    // if the cached part exceeds the input, it becomes 0.
    const std::int64_t cached =
        addCounts(std::max<std::int64_t>(counts.cacheRead, 0), std::max<std::int64_t>(counts.cacheWrite, 0));
    counts.input = std::max<std::int64_t>(addCounts(counts.input, -cached), 0);
    return counts;
  }

  // Once false it stays false: a later good member cannot bring back an event that already failed.
  bool ok = true;

 private:
  // The pointer leads into `parent`, so it is valid only while the parsed event lives.
  static const nlohmann::json* member(const nlohmann::json& parent, std::string_view key) {
    auto it = parent.find(key);
    if (it == parent.end() || it->is_null()) return nullptr;
    return &*it;
  }
};

std::int64_t total(const CopilotModelUsage& m) {
  return addCounts(addCounts(m.input, m.output), addCounts(m.cacheRead, m.cacheWrite));
}

// The final usage of one shutdown event, or nullopt when it does not decode.
std::optional<CopilotSessionFinal> decodeShutdown(const nlohmann::json& event) {
  Strict strict;
  CopilotSessionFinal final;
  const auto* data = strict.object(event, "data");
  // An event with absent or null data decodes to an empty result, which replaces that of an
  // earlier shutdown; data of another type is a failed decode, which does not.
  if (!data) return strict.ok ? std::optional(final) : std::nullopt;

  std::string current;
  strict.text(*data, "currentModel", current);
  final.primaryModel = std::string(trimSpace(current));
  Counts sessionWide;
  if (const auto* details = strict.object(*data, "tokenDetails"))
    sessionWide = Strict::tokenDetails(*details);

  if (const auto* metrics = strict.object(*data, "modelMetrics")) {
    for (const auto& [name, metric] : metrics->items()) {
      if (metric.is_null()) continue;
      if (!metric.is_object()) return std::nullopt;
      // Counts as documented when they are there; the tool's current
      // releases report them under "usage" instead.
      Counts counts;
      if (const auto* details = strict.object(metric, "tokenDetails"))
        counts = Strict::tokenDetails(*details);
      // The usage object is consulted only when no detailed count is above zero, and its counts
      // then replace all four rather than being mixed in.
      if (!counts.anyAboveZero()) {
        if (const auto* usage = strict.object(metric, "usage")) counts = strict.usage(*usage);
      }
      std::int64_t requests = 0;
      if (const auto* r = strict.object(metric, "requests")) strict.integer(*r, "count", requests);
      const auto model = trimSpace(name);
      // Skipping comes after the strict reads, so a type mismatch under a blank model name still
      // rejects the event. A model with requests but no tokens is left out.
      if (model.empty() || !counts.anyAboveZero()) continue;
      const Counts c = counts.clamped();
      final.models.push_back({std::string(model), c.input, c.output, c.cacheRead, c.cacheWrite,
                              std::max<std::int64_t>(requests, 0)});
    }
  }
  if (!strict.ok) return std::nullopt;

  // With no current model named, the one with the most tokens of all four kinds together stands
  // in; on a tie the first in the list wins. Totals of 1200 and 900 pick the former.
  if (final.primaryModel.empty() && !final.models.empty()) {
    auto largest = std::max_element(final.models.begin(), final.models.end(),
                                    [](const auto& a, const auto& b) { return total(a) < total(b); });
    final.primaryModel = largest->model;
  }
  // Session-wide counts are a fallback for an event that lists no usable model, never an addition,
  // since they would count the same tokens twice. They need a model name to be filed under, and
  // carry 0 turns.
  if (final.models.empty() && sessionWide.anyAboveZero() && !final.primaryModel.empty()) {
    const Counts c = sessionWide.clamped();
    final.models.push_back({final.primaryModel, c.input, c.output, c.cacheRead, c.cacheWrite, 0});
  }
  return final;
}

}  // namespace

CopilotSessionFinal parseCopilotSessionFinal(ReadBytes source) {
  LineReader reader(std::move(source));
  CopilotSessionFinal kept;
  const Needle shutdown(kShutdown);
  for (;;) {
    auto next = reader.nextContaining(shutdown);
    // A read failure ends the loop just as the end of the log does, and the last usage decoded
    // before it is returned.
    if (!next || !*next) break;
    const std::string_view text = (*next)->text;
    auto event = json::parse(text);
    if (!event || !event->is_object()) continue;
    auto type = event->find("type");
    // The search matches the name anywhere in a line, for instance inside a quoted message, so the
    // event's own type has to confirm it.
    if (type == event->end() || !type->is_string() || *type != kShutdown) continue;
    // A later shutdown replaces an earlier one whole, without summing; one that does not decode
    // leaves the earlier result in place.
    if (auto final = decodeShutdown(*event)) kept = std::move(*final);
  }
  return kept;
}

}  // namespace veze::telemetry
