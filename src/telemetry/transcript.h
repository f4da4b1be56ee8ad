// Claude Code transcripts: one JSON object per line; assistant lines carry
// the usage of the model call that produced them.
#pragma once

#include <cstdint>
#include <vector>

#include "base/error.h"
#include "telemetry/cursor.h"
#include "telemetry/line_reader.h"
#include "telemetry/turn.h"

namespace veze::telemetry {

struct TranscriptScan {
  std::vector<TelemetryTurn> turns;  // in transcript order
  // Where a later scan of the grown file may start without losing or
  // splitting a turn: the first line of the last turn, or the end of the
  // last complete line when no turn was found.
  std::uint64_t resumeOffset = 0;
};

// One turn per model call. The tool writes a line per content block of an
// answer, each repeating the call's usage: lines sharing "message"."id"
// (and "requestId") are one turn, with the usage of the line that reports
// the most output and the "uuid" of its first line. Lines of other types,
// without usage, of the "<synthetic>" model, malformed ones and turns
// without input or output are skipped. Reads `source` from its current
// position, `startOffset` bytes into the file. A line over 10 MiB or a read
// failure is an error. Calls whose turn id is in `alreadySent` are left
// out (a long session's file is mostly those): they are recognised by
// their key, so their later lines make no turn of their own, but none of
// them is kept.
Result<TranscriptScan> parseTelemetryTurns(ReadBytes source, std::uint64_t startOffset = 0,
                                           const CursorSet& alreadySent = {});

}  // namespace veze::telemetry
