/*
 * Fills a string with random bytes from the system's preferred generator and reports every failure
 * with one fixed message.
 */
#include "platform/secure_random.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <limits>
#include <string_view>

namespace veze::platform {
namespace {

constexpr std::string_view kSourceFailed = "secure random source failed";

}  // namespace

Result<std::string> secureRandomBytes(std::size_t count) {
  std::string out(count, '\0');
  if (count > std::numeric_limits<ULONG>::max()) return fail(std::string(kSourceFailed));
  // The system-preferred flag requires a null algorithm handle, so there is no provider to open or
  // close.
  const NTSTATUS status = ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()),
                                            static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (!BCRYPT_SUCCESS(status)) return fail(std::string(kSourceFailed));
  return out;
}

}  // namespace veze::platform
