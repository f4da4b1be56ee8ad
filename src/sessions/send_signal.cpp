/*
 * Wraps a signal in a packet, encodes it and posts it to the engine.
 */
#include "sessions/send_signal.h"

#include <memory>

namespace veze::sessions {

Result<transport::CallResult> sendSignal(const transport::Signer& signer, Signal signal,
                                         std::string_view marshalContext) {
  // Building the packet takes the session's next sequence number, so a number is used up even if
  // encoding then fails.
  const auto packet = signals::NewPacket(signer.deviceHash, signal.sessionId, signal.type, signal.tool,
                                         std::make_shared<const nlohmann::json>(std::move(signal.payload)));
  auto body = packet.Marshal();
  if (!body) return fail(body.error().wrap(marshalContext));
  return transport::Client::New(signer).DoAny("POST", transport::EngineURLs("/signal"), *body);
}

}  // namespace veze::sessions
