// libFuzzer target for the service's check-in answers: any body, as a
// success or as a refusal, must decode or be rejected without crashing or
// throwing, and an accepted answer always has a status.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "heartbeat/checkin_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto response = veze::heartbeat::decodeResponse(body);
  if (response && response->status.empty()) __builtin_trap();
  if (!veze::heartbeat::httpError(500, body).message().starts_with("heartbeat http 500: ")) __builtin_trap();
  return 0;
}
