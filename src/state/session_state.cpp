/*
 * Turns the session record into JSON and back and keeps it in one file of the data directory.
 * Saving encodes the whole record before writing, so an encoding error leaves the file alone.
 * Loading reads and decodes the file afresh on each call and derives the active flag from the
 * session id; read and decoding errors end there and do not reach the caller. A field added to the
 * struct needs the same key in encode and decode, or it is lost between save and load.
 */
#include "state/session_state.h"

#include <optional>

#include "base/json_read.h"
#include "base/json_writer.h"
#include "platform/files.h"
#include "state/data_dir.h"
#include "state/record_fields.h"

namespace veze::state {
namespace {

constexpr std::string_view kSessionFile = "session.json";

Result<std::string> encode(const SessionState& s) {
  json::Writer writer;
  writer.beginObject();
  writer.key("session_id").string(s.sessionId);
  writeOmitEmpty(writer, "goal", s.goal);
  writeTime(writer, "started_at", s.startedAt);
  writeOmitEmpty(writer, "paused", s.paused);
  writeOmitEmpty(writer, "source", s.source);
  writeOmitEmpty(writer, "context_snapshot_id", s.contextSnapshotId);
  writeOmitEmpty(writer, "tokens_used", s.tokensUsed);
  writeOmitEmpty(writer, "token_budget", s.tokenBudget);
  writeOmitEmpty(writer, "context_pct", s.contextPct);
  writeTime(writer, "last_signal_at", s.lastSignalAt);
  writeTime(writer, "last_user_signal_at", s.lastUserSignalAt);
  writeOmitEmpty(writer, "head_ref_at_start", s.headRefAtStart);
  writeOmitEmpty(writer, "repo_dir", s.repoDir);
  writer.endObject();
  return writer.finish();
}

// Any decoding fault (bad JSON, a wrong-typed field, a malformed time)
// gives nullopt: a damaged record counts as no session.
std::optional<SessionState> decode(std::string_view text) {
  auto document = json::parse(text);
  if (!document) return std::nullopt;
  json::FieldReader reader(*document, "state.SessionState");
  SessionState s;
  reader.string("session_id", s.sessionId);
  reader.string("goal", s.goal);
  reader.boolean("paused", s.paused);
  reader.string("source", s.source);
  reader.string("context_snapshot_id", s.contextSnapshotId);
  reader.int64("tokens_used", s.tokensUsed);
  reader.int64("token_budget", s.tokenBudget);
  reader.float64("context_pct", s.contextPct);
  reader.string("head_ref_at_start", s.headRefAtStart);
  reader.string("repo_dir", s.repoDir);
  reader.time("started_at", s.startedAt);
  reader.time("last_signal_at", s.lastSignalAt);
  reader.time("last_user_signal_at", s.lastUserSignalAt);
  // The reader is asked for a fault once, after the last field, so one bad field drops the whole
  // record instead of returning it half filled.
  if (reader.error()) return std::nullopt;
  return s;
}

}  // namespace

Status SaveSession(const SessionState& state) {
  auto encoded = encode(state);
  if (!encoded) return fail(encoded.error());
  return writeDataFile(kSessionFile, *encoded);
}

LoadedSession LoadSession() {
  auto content = platform::readFile(Dir() / kSessionFile);
  if (!content) return {};
  auto state = decode(*content);
  if (!state) return {};
  // Taken before the move below, which may leave the id in state empty.
  bool active = !state->sessionId.empty();
  return {std::move(*state), active};
}

Status ClearSession() { return platform::removeFile(Dir() / kSessionFile); }

}  // namespace veze::state
