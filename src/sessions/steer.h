// What pause and refocus share: after changing the local record, one signal
// straight to the engine and one line saying how the engine took it.
#pragma once

#include <ostream>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace veze::sessions {

struct Steer {
  std::string_view signalType;
  std::string_view done;          // what happened: "session paused", "refocused"
  std::string_view acceptedHint;  // ends the line when the engine accepted
};

// Sends the signal for `sessionId` and prints the outcome line. Sending
// problems are printed, not returned; fails only when no signer can be
// loaded or the packet cannot be encoded.
Status sendSteer(const Steer& steer, std::string_view sessionId, nlohmann::json payload, std::ostream& out);

}  // namespace veze::sessions
