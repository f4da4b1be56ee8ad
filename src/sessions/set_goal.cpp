/*
 * Sends a newly declared goal to the engine for the named or active session. Success is printed
 * only once the engine has accepted it; a missing signer, a failed call or a refusal is returned
 * as the error instead.
 */
#include <fmt/format.h>
#include <fmt/ostream.h>

#include "pii/scrub.h"
#include "sessions/active_session.h"
#include "sessions/commands.h"
#include "sessions/engine_error.h"
#include "sessions/send_signal.h"
#include "sessions/session_id.h"
#include "sessions/signer.h"

namespace veze::sessions {
namespace {

std::string joinWords(const std::vector<std::string>& words) {
  return fmt::format("{}", fmt::join(words, " "));
}

}  // namespace

Status setGoal(const std::vector<std::string>& words, std::string_view sessionFlag, std::ostream& out) {
  const std::string sessionId = targetSession(sessionFlag);
  if (sessionId.empty()) return fail(std::string(kNoActiveSession));
  auto signer = loadSessionSigner(sessionId);
  if (!signer) return fail(signer.error());

  // The words are joined before scrubbing, so text split over several arguments, such as "call"
  // and "me", is scrubbed as one string.
  const nlohmann::json payload = {{"goal_declared", pii::Scrub(joinWords(words)).text}};
  auto sent =
      sendSignal(*signer, {.sessionId = sessionId, .type = signals::kSessionStart, .payload = payload},
                 kMarshallingContext);
  if (!sent) return fail(sent.error());
  if (sent->error) return fail(*sent->error);
  // Any status below 400 counts as accepted.
  if (sent->status >= 400) return fail(engineRefusedMsg(sent->status, sent->body));
  fmt::print(out, "goal recorded for session {}\n", shortID(sessionId));
  return {};
}

}  // namespace veze::sessions
