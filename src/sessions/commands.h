// The session commands a person types: show the active session, declare a
// goal, pause, refocus and finish. Each prints its result lines to `out`
// and fails with the message the user is shown.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace veze::sessions {

// `veze session [--json]`: the active session id, or with `asJson` the id
// and goal as {"session_id":"…","goal":"…"} with Go %q quoting.
Status showSession(bool asJson, std::ostream& out);

// `veze set-goal <words...> [--session <id>]`: sends the goal (words joined
// with blanks, scrubbed) as a "session-start" signal for `sessionFlag` or
// the active session. The local record is not changed.
Status setGoal(const std::vector<std::string>& words, std::string_view sessionFlag, std::ostream& out);

// `veze pause`: marks the active session paused with a new snapshot id,
// then tells the engine.
Status pause(std::ostream& out);

// `veze refocus`: lifts a pause, then sends "refocus-ack" with the goal.
Status refocus(std::ostream& out);

// `veze done [--session <id>]`: ends `sessionFlag`, the active session or
// $VEZE_SESSION_ID, prints the engine's end-of-session report as received,
// and removes the local record once the engine accepted the end.
Status done(std::string_view sessionFlag, std::ostream& out);

}  // namespace veze::sessions
