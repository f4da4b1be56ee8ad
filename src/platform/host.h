// Facts about the host and this process that the service reports.
#pragma once

#include <cstdint>
#include <string>

namespace veze::platform {

// The host name the operating system reports; "" when unavailable.
std::string hostName();

std::int64_t processId();

}  // namespace veze::platform
