/*
 * Ends a session at the engine and then drops the local record. The id comes from the flag, the
 * active record or the environment, in that order, and the signer is loaded for whichever was
 * found.
 */
#include "platform/env.h"
#include "sessions/active_session.h"
#include "sessions/commands.h"
#include "sessions/engine_error.h"
#include "sessions/send_signal.h"
#include "sessions/signer.h"
#include "state/session_state.h"

namespace veze::sessions {
namespace {

constexpr std::string_view kNoSessionToEnd = "no active session (run `veze on` first, or set --session)";

}  // namespace

Status done(std::string_view sessionFlag, std::ostream& out) {
  std::string sessionId = targetSession(sessionFlag);
  if (sessionId.empty()) sessionId = platform::envOr("VEZE_SESSION_ID");
  if (sessionId.empty()) return fail(std::string(kNoSessionToEnd));
  auto signer = loadSessionSigner(sessionId);
  if (!signer) return fail(signer.error());

  auto sent =
      sendSignal(*signer, {.sessionId = sessionId, .type = signals::kSessionEnd}, kMarshallingContext);
  if (!sent) return fail(sent.error());
  // Checked before the status, because a call that failed has no answer to judge. Both this and a
  // refusal return before the record is cleared, so the command can be run again.
  if (sent->error) return fail(*sent->error);
  if (sent->status >= 400) return fail(engineRefusedMsg(sent->status, sent->body));
  // The engine has closed the session: whichever session was named, the
  // local record has served its purpose.
  (void)state::ClearSession();
  out << sent->body;
  return {};
}

}  // namespace veze::sessions
