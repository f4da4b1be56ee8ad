// Random bytes straight from the operating system's secure source.
#pragma once

#include <cstddef>
#include <string>

#include "base/error.h"

namespace veze::platform {

// `count` bytes from the kernel's generator (getrandom on Linux,
// BCryptGenRandom on Windows). A hook draws a single nonce per process:
// seeding OpenSSL's generator for it would cost more than the rest of a
// hook whose engine is down.
Result<std::string> secureRandomBytes(std::size_t count);

}  // namespace veze::platform
