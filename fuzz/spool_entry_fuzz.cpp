// libFuzzer target for spool files, which any process (or a crash, or the
// user) may have left in any state: decoding must never crash, throw or
// leak, and a record that decodes encodes to bytes that decode back to the
// same bytes, so rewriting an entry (a failed attempt) never changes it
// beyond what was meant.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "spool/records.h"
#include "spool/spool.h"

namespace {

// Encodes `record`, decodes it back and encodes again: both encodings must
// succeed and agree.
template <typename Record, typename Encode, typename Decode>
void roundTrip(const Record& record, Encode encode, Decode decode) {
  auto encoded = encode(record);
  if (!encoded) __builtin_trap();
  auto decoded = decode(*encoded);
  if (!decoded) __builtin_trap();
  auto again = encode(*decoded);
  if (!again || *again != *encoded) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto entry = veze::spool::decodeEntry(bytes)) {
    roundTrip(*entry, veze::spool::encodeEntry, veze::spool::decodeEntry);
    (void)veze::spool::Body(*entry);
    (void)veze::spool::ShouldAttempt(veze::Timestamp::nowUtc(), *entry);
  }
  if (auto counters = veze::spool::decodeCounters(bytes)) {
    roundTrip(*counters, veze::spool::encodeCounters, veze::spool::decodeCounters);
  }
  return 0;
}
