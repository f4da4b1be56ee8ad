// One signal of a session command, sent straight to the engine: these
// commands are interactive, so the user learns at once whether the engine
// heard them, and nothing is spooled.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "signals/packet.h"
#include "transport/client.h"

namespace veze::sessions {

// Contexts of an encoding failure, as each command words it.
inline constexpr std::string_view kMarshalContext = "marshal packet";
inline constexpr std::string_view kMarshallingContext = "marshalling packet";

struct Signal {
  std::string_view sessionId;
  std::string_view type;
  nlohmann::json payload = nlohmann::json::object();
  std::string_view tool = signals::kToolCli;
};

// Builds the packet with the signer's device hash and posts it to the
// engine's "/signal" URLs in order on a new signing client. An encoding
// failure is the error, wrapped in `marshalContext`; every sending outcome
// is the CallResult.
Result<transport::CallResult> sendSignal(const transport::Signer& signer, Signal signal,
                                         std::string_view marshalContext);

}  // namespace veze::sessions
