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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto entry = veze::spool::decodeEntry(bytes)) {
    auto encoded = veze::spool::encodeEntry(*entry);
    if (!encoded) __builtin_trap();
    auto again = veze::spool::decodeEntry(*encoded);
    if (!again || veze::spool::encodeEntry(*again) != encoded) __builtin_trap();
    (void)veze::spool::Body(*entry);
    (void)veze::spool::ShouldAttempt(veze::spool::nowUtc(), *entry);
  }
  if (auto counters = veze::spool::decodeCounters(bytes)) {
    auto encoded = veze::spool::encodeCounters(*counters);
    if (!encoded) __builtin_trap();
    auto again = veze::spool::decodeCounters(*encoded);
    if (!again || veze::spool::encodeCounters(*again) != encoded) __builtin_trap();
  }
  return 0;
}
