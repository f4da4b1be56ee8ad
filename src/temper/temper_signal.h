// The "temper-restraint" signal: the drift of one session, reported once,
// when the session ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "signals/packet.h"
#include "state/session_state.h"
#include "transport/client.h"

namespace veze::temper {

struct TemperSignal {
  std::string temperLevel;
  std::int64_t filesTouched = 0;
  std::int64_t diffAdded = 0;
  std::int64_t diffRemoved = 0;
  std::int64_t depsAdded = 0;
  std::int64_t temperMarkers = 0;
  std::int64_t estTokensOut = 0;

  signals::Packet BuildPacket(std::string_view deviceHash, std::string_view sessionId,
                              std::string_view tool) const;
};

// Measures the drift of `session` since the start values it recorded and,
// when there is any, posts the signal durably (an undeliverable one waits
// in the spool). Nothing happens without a signer, without start values,
// or when git cannot measure; nothing is ever reported to the caller.
void emitTemperDrift(std::string_view sessionId, std::string_view tool, const transport::Signer* signer,
                     const state::SessionState& session);

}  // namespace veze::temper
