/*
 * Loads and saves the preferences as one small JSON object in the data directory. Loading falls
 * back to defaults at each step that can fail, while saving passes encoding and write errors to
 * the caller.
 */
#include "prefs/prefs.h"

#include "base/json_read.h"
#include "base/json_writer.h"
#include "platform/files.h"
#include "state/data_dir.h"
#include "state/record_fields.h"

namespace veze::prefs {
namespace {
constexpr std::string_view kPrefsFile = "prefs.json";
}  // namespace

Prefs Load() {
  auto content = platform::readFile(state::Dir() / kPrefsFile);
  if (!content) return {};
  auto document = json::parse(*content);
  if (!document) return {};
  json::FieldReader reader(*document, "prefs.Prefs");
  Prefs prefs;
  reader.boolean("nudge_opt_in", prefs.nudgeOptIn);
  reader.boolean("gate_opt_in", prefs.gateOptIn);
  reader.int64("session_idle_pause_ms", prefs.sessionIdlePauseMs);
  // One field of the wrong type discards the whole record, including fields already read into
  // prefs, so a caller gets all stored values or all defaults.
  if (reader.error()) return {};
  return prefs;
}

Status Save(bool nudgeOptIn, bool gateOptIn, std::int64_t sessionIdlePauseMs) {
  json::Writer writer;
  writer.beginObject();
  state::writeOmitEmpty(writer, "nudge_opt_in", nudgeOptIn);
  state::writeOmitEmpty(writer, "gate_opt_in", gateOptIn);
  state::writeOmitEmpty(writer, "session_idle_pause_ms", sessionIdlePauseMs);
  writer.endObject();
  auto encoded = writer.finish();
  if (!encoded) return fail(encoded.error());
  return state::writeDataFile(kPrefsFile, *encoded);
}

}  // namespace veze::prefs
