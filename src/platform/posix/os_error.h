#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace veze::platform {

// The system's text for an errno value with its first letter lowered, the
// way Go's syscall package prints it ("no such file or directory").
std::string errnoText(int code);

// "<op> <path>: <errno text>"; ENOENT becomes ErrorKind::kNotFound.
Error pathError(std::string_view op, const std::filesystem::path& path, int code);

}  // namespace veze::platform
