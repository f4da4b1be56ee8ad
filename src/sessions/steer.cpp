/*
 * Sends the signal that follows a local pause or refocus and prints one line on how the engine
 * took it.
 */
#include "sessions/steer.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "sessions/engine_error.h"
#include "sessions/send_signal.h"
#include "sessions/session_id.h"
#include "sessions/signer.h"

namespace veze::sessions {

Status sendSteer(const Steer& steer, std::string_view sessionId, nlohmann::json payload, std::ostream& out) {
  auto signer = loadSessionSigner(sessionId);
  // The caller has saved its change by now, so this error does not undo it.
  if (!signer) return fail(signer.error());
  auto sent =
      sendSignal(*signer, {.sessionId = sessionId, .type = steer.signalType, .payload = std::move(payload)},
                 kMarshalContext);
  if (!sent) return fail(sent.error());

  const std::string shortId = shortID(sessionId);
  // The transport error is looked at before the status, which means something only when an answer
  // came. Accepting a pause of "1a2b3c4d" prints "veze: session paused (1a2b3c4d) — run `veze on`
  // to resume".
  if (sent->error) {
    fmt::print(out, "veze: {} ({}) — engine unreachable: {}\n", steer.done, shortId, sent->error->message());
  } else if (sent->status < 400) {
    fmt::print(out, "veze: {} ({}){}\n", steer.done, shortId, steer.acceptedHint);
  } else {
    fmt::print(out, "veze: {} ({}) — {}\n", steer.done, shortId, engineRefusedMsg(sent->status, sent->body));
  }
  return {};
}

}  // namespace veze::sessions
