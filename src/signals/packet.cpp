// Signal packets: construction with per-session sequence numbers, encoding.

#include "signals/packet.h"

#include <chrono>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "base/json_writer.h"

namespace veze::signals {
namespace {

// Numbers live for the process only: each hook process starts its sessions
// at 1, the daemon counts on for as long as it runs.
class SequenceTable {
 public:
  std::int64_t next(std::string_view sessionId) {
    std::lock_guard lock(mutex_);
    return ++last_[std::string(sessionId)];
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::int64_t> last_;
};

SequenceTable& sequences() {
  static SequenceTable table;
  return table;
}

std::int64_t nowUnixMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

Packet NewPacket(std::string_view deviceHash, std::string_view sessionId, std::string_view signalType,
                 std::string_view tool, Payload payload) {
  return Packet{
      .deviceHash = std::string(deviceHash),
      .sessionId = std::string(sessionId),
      .timestamp = nowUnixMillis(),
      .signalType = std::string(signalType),
      .tool = std::string(tool),
      .seq = sequences().next(sessionId),
      .payload = std::move(payload),
      .nonce = {},
  };
}

Result<std::string> Packet::Marshal() const {
  json::Writer w;
  w.beginObject();
  w.key("device_hash").string(deviceHash);
  w.key("session_id").string(sessionId);
  w.key("timestamp").integer(timestamp);
  w.key("signal_type").string(signalType);
  w.key("tool").string(tool);
  w.key("seq").integer(seq);
  w.key("payload");
  if (payload) {
    w.value(*payload);
  } else {
    w.null();
  }
  if (!nonce.empty()) w.key("nonce").string(nonce);
  w.endObject();
  return w.finish();
}

}  // namespace veze::signals
