/*
 * Sends the token usage of a session's turns to the engine, taken from an explicit payload or else
 * from a transcript. A run settles session, transcript and tool from flags and hook input, notes
 * the session in local state unless it is ending, loads the signer and passes all this on in a
 * Sender. Both ways of sending consult a cursor file of turn ids already sent and add an id only
 * after its send succeeded, so a failed turn stays open for a later run. For tools other than
 * Copilot, a scan mark lets the next run start past what was already dealt with.
 */
#include "telemetry/emit_telemetry.h"

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/strings.h"
#include "base/time.h"
#include "delivery/durable.h"
#include "platform/env.h"
#include "platform/input_file.h"
#include "state/data_dir.h"
#include "state/session_map.h"
#include "state/session_state.h"
#include "telemetry/body.h"
#include "telemetry/copilot_backfill.h"
#include "telemetry/copilot_log.h"
#include "telemetry/cursor.h"
#include "telemetry/explicit_payload.h"
#include "telemetry/scan_mark.h"
#include "telemetry/transcript.h"
#include "transport/client.h"

namespace veze::telemetry {
namespace {

constexpr std::string_view kNoSession = "no session id (stdin/--session/$VEZE_SESSION_ID all empty)";
constexpr std::string_view kNoUserId =
    "credential bundle has no user id; telemetry cannot be attributed (run `veze connect` again)";
constexpr std::string_view kEngineRefused = "engine refused telemetry (HTTP {}): {}";
constexpr std::string_view kDefaultTool = "claude-code";
constexpr std::string_view kCopilot = "copilot";
constexpr std::string_view kSessionEnd = "SessionEnd";
constexpr std::string_view kTelemetryKind = "telemetry";
constexpr std::string_view kTelemetryPath = "/telemetry";

// Tests only the length and the hyphens at 8, 13, 18 and 23; the other characters may be anything.
bool hasUuidShape(std::string_view id) {
  return id.size() == 36 && id[8] == '-' && id[13] == '-' && id[18] == '-' && id[23] == '-';
}

// An id of UUID shape is used as it is; another is exchanged through the session map, which is
// kept per tool. When the map cannot be loaded the original id goes on, so telemetry is still
// sent.
std::string resolveSession(std::string_view tool, std::string id) {
  if (hasUuidShape(id)) return id;
  auto map = state::LoadSessionMap();
  if (!map) return id;
  return map->GetOrMint(tool, id);
}

// Everything one run needs to send a turn.
struct Sender {
  // A reference: the loaded signer must outlive the Sender, as it does in
  // runEmitTelemetryWithHook.
  const transport::Signer& signer;
  std::string userId;
  std::string sessionId;
  std::string tool;

  // nullopt when the engine took the turn (or it waits in the spool).
  std::optional<Error> send(const TelemetryTurn& turn) const {
    auto body = buildTelemetryBody(userId, sessionId, tool, turn);
    if (!body) return body.error();
    auto posted = delivery::postEngineDurable(kTelemetryKind, kTelemetryPath, sessionId, signer, *body);
    // A delivery error is reported ahead of the status. After that, a status of 400 or more is a
    // refusal, and the caller leaves the turn out of the cursor.
    if (posted.error) return *posted.error;
    if (posted.status >= 400) return Error(fmt::format(kEngineRefused, posted.status, posted.body));
    return std::nullopt;
  }
};

// Failing to read a cursor must not stop sending, so it becomes an empty set; `loaded` lets the
// caller tell that from a cursor that is really empty.
CursorSet loadOrEmpty(const std::filesystem::path& path, bool* loaded = nullptr) {
  auto sent = loadCursor(path);
  if (loaded) *loaded = sent.has_value();
  return sent ? std::move(*sent) : CursorSet{};
}

Status sendExplicit(const Sender& sender, std::string_view payload) {
  auto parsed = parseExplicitTelemetryPayload(payload);
  if (!parsed) return fail(parsed.error());
  // A payload that parses but holds no turn is a success with nothing to send.
  if (!*parsed) return {};
  const TelemetryTurn& turn = **parsed;

  // The prefix keeps explicit turns in a cursor of their own, apart from transcript cursors, whose
  // key is the path. Tool and session are part of the key, so the same uuid in another session is
  // still sent.
  const auto cursor = cursorPath(state::Dir(), "explicit:" + sender.tool + ":" + sender.sessionId);
  CursorSet sent = loadOrEmpty(cursor);
  if (sent.contains(turn.uuid)) return {};
  if (auto error = sender.send(turn)) return fail(*error);
  // Comes after the send, so a failure leaves the id out. A failed save is ignored: the turn has
  // been sent, and the cost is that a repeat would send it again.
  sent.insert(turn.uuid);
  (void)saveCursor(cursor, sent);
  return {};
}

// The turns of the transcript, and the mark to keep when all were sent.
struct ReadTranscript {
  std::vector<TelemetryTurn> turns;
  std::optional<ScanMark> mark;  // set when it moved
};

Result<ReadTranscript> readTranscript(platform::InputFile& file, std::string_view tool,
                                      const std::filesystem::path& cursor, const CursorSet& sent,
                                      bool cursorLoaded) {
  // The Copilot log is read from its start each time and gets no mark, because matching messages
  // with usage records needs the whole log. Turns already sent are filtered out by the caller.
  if (tool == kCopilot) {
    auto turns = parseCopilotTranscriptTurns(bytesOf(file));
    if (!turns) return fail(turns.error());
    return ReadTranscript{.turns = std::move(*turns), .mark = std::nullopt};
  }
  // Without a readable cursor every turn is sent again, so the whole file
  // is read; otherwise only what was appended since the last full scan.
  const auto previous = cursorLoaded ? loadScanMark(scanMarkPath(cursor)) : std::nullopt;
  const std::uint64_t start = positionForScan(file, previous);
  auto scan = parseTelemetryTurns(bytesOf(file), start, sent);
  if (!scan) return fail(scan.error());
  ReadTranscript read{.turns = std::move(scan->turns), .mark = std::nullopt};
  // A start of 0 or one that differs from the mark means the mark was not used, so a new one is
  // due even if the offset is unchanged. With mark and start at 4096, a scan ending at 4096 writes
  // nothing and one ending at 5000 moves it.
  const bool resumed = previous && start > 0 && start == previous->offset;
  if (!resumed || previous->offset != scan->resumeOffset) read.mark = markAt(file, scan->resumeOffset);
  return read;
}

Status sendTranscript(const Sender& sender, std::string path) {
  if (path.empty() && sender.tool == kCopilot) {
    if (auto found = findCopilotTranscriptPath(sender.sessionId)) {
      const std::u8string text = found->u8string();  // the key is UTF-8 text on every system
      path.assign(text.begin(), text.end());
    }
  }
  if (path.empty()) return {};

  auto file = platform::InputFile::open(platform::pathFromUtf8(path));
  if (!file) {
    // A transcript that does not exist is no error: there is nothing to send.
    if (file.error().is(ErrorKind::kNotFound)) return {};
    return fail(file.error());
  }
  const auto cursor = cursorPath(state::Dir(), path);
  bool cursorLoaded = false;
  CursorSet sent = loadOrEmpty(cursor, &cursorLoaded);
  // An empty cursor counts as not loaded, because a missing file also loads as an empty set.
  // Honouring an old mark then would skip turns that nothing shows as sent.
  auto read = readTranscript(*file, sender.tool, cursor, sent, cursorLoaded && !sent.empty());
  if (!read) return fail(read.error());

  std::optional<Error> firstError;
  bool sentAny = false;
  for (const auto& turn : read->turns) {
    if (sent.contains(turn.uuid)) continue;
    // Set before the send, so it means a turn was attempted, not that one got through.
    sentAny = true;
    if (auto error = sender.send(turn)) {
      // One failing turn does not hold up those after it; only the first error is kept for the
      // result.
      if (!firstError) firstError = std::move(*error);
      continue;
    }
    // The cursor is saved after each turn, so a run cut short repeats at most the turn it was on,
    // not the whole batch.
    sent.insert(turn.uuid);
    (void)saveCursor(cursor, sent);
  }
  if (sentAny) (void)saveCursor(cursor, sent);
  // The mark moves only when no send failed; otherwise a failed turn could lie before it, and the
  // next run would start past it.
  if (read->mark && !firstError) (void)saveScanMark(scanMarkPath(cursor), *read->mark);
  // Runs before the error is returned, so a failed send does not keep other sessions from being
  // swept. With no new turn there is no sweep.
  if (sentAny && sender.tool == kCopilot) maybeSweepCopilotBackfill(sender.sessionId);
  if (firstError) return fail(*firstError);
  return {};
}

}  // namespace

Status runEmitTelemetry(const TelemetryFlags& flags) {
  return runEmitTelemetryWithHook(flags, hooks::readHookStdin());
}

Status runEmitTelemetryWithHook(const TelemetryFlags& flags, const hooks::HookStdin& input) {
  std::string session = !flags.session.empty() ? flags.session : input.sessionId;
  // The environment is the last resort, after the flag and the hook input.
  if (session.empty()) session = platform::envOr("VEZE_SESSION_ID");
  const std::string transcript = !flags.transcript.empty() ? flags.transcript : input.transcriptPath;
  const std::string tool =
      flags.tool.empty() || flags.tool == "unknown" ? std::string(kDefaultTool) : flags.tool;
  if (session.empty()) return fail(std::string(kNoSession));
  // Has to precede the session record and the signer, since both take the resolved id and must
  // agree with the id in the body.
  session = resolveSession(tool, std::move(session));

  // An ending session gets no record: it would displace the tool's active
  // session only to be cleared (or left stale) right after.
  if (input.hookEventName != kSessionEnd) ensureLifecycleSession(session, tool);
  auto loaded = transport::loadSigner(session);
  if (!loaded) return fail(loaded.error());
  if (loaded->bundle.userId.empty()) return fail(std::string(kNoUserId));

  const Sender sender{
      .signer = loaded->signer, .userId = loaded->bundle.userId, .sessionId = session, .tool = tool};
  // A payload takes precedence and the transcript is then not read; one of blanks alone counts as
  // absent.
  if (!trimSpace(flags.payload).empty()) return sendExplicit(sender, flags.payload);
  return sendTranscript(sender, transcript);
}

void ensureLifecycleSession(std::string_view sessionId, std::string_view tool) {
  auto loaded = state::LoadSession();
  // With session A of tool X active, a call for A changes nothing, one for B of tool X replaces
  // the record, and one for B of tool Y leaves it, so a tool never displaces another's active
  // session. With none active, a record is written.
  if (loaded.active && (loaded.state.sessionId == sessionId || loaded.state.source != tool)) return;
  state::SessionState record;
  record.sessionId = std::string(sessionId);
  record.source = std::string(tool);
  auto now = Timestamp::now();
  now.offsetSeconds = 0;
  record.startedAt = now;
  record.lastSignalAt = now;
  record.lastUserSignalAt = now;
  (void)state::SaveSession(record);
}

}  // namespace veze::telemetry
