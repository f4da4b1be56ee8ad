// Signal packet: one event of an AI coding session as the engine receives it.

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace veze::signals {

// Signal types.
inline constexpr std::string_view kSessionStart = "session-start";
inline constexpr std::string_view kSessionEnd = "session-end";
inline constexpr std::string_view kSessionPause = "session-pause";
inline constexpr std::string_view kRefocusAck = "refocus-ack";
inline constexpr std::string_view kUserPrompt = "user-prompt";
inline constexpr std::string_view kPostTool = "post-tool";
inline constexpr std::string_view kPreCompact = "pre-compact";
inline constexpr std::string_view kAdapterHeartbeat = "adapter-heartbeat";
inline constexpr std::string_view kTemperRestraint = "temper-restraint";
inline constexpr std::string_view kSessionRefinalize = "session-refinalize";

// The tool value of signals that a veze command sends on the user's behalf.
inline constexpr std::string_view kToolCli = "cli";

// Signal-specific data, shared with the producer rather than copied. A null
// pointer is written as "payload": null.
using Payload = std::shared_ptr<const nlohmann::json>;

struct Packet {
  std::string deviceHash;
  std::string sessionId;       // the agent session UUID
  std::int64_t timestamp = 0;  // milliseconds since the Unix epoch
  std::string signalType;
  std::string tool;  // engine tool name, or kToolCli
  std::int64_t seq = 0;
  Payload payload;
  std::string nonce;  // left out of the encoding when empty

  // Compact JSON with the keys in declaration order and the payload's keys
  // ascending. Fails only for payload values without a JSON form (a
  // non-finite float).
  Result<std::string> Marshal() const;
};

// Stamps the current time and the next sequence number of sessionId in this
// process (1 for its first packet). Safe to call from several threads.
Packet NewPacket(std::string_view deviceHash, std::string_view sessionId, std::string_view signalType,
                 std::string_view tool, Payload payload);

}  // namespace veze::signals
