#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace veze::platform {

// UTF-8 to UTF-16 and back, for the wide Win32 calls.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);
std::string pathText(const std::filesystem::path& path);

// The system's English message for an error code, trailing line breaks
// removed; "winapi error #<code>" when the system has none.
std::string systemMessage(DWORD code);

// "<op> <path>: <system message>"; missing files and folders become
// ErrorKind::kNotFound.
Error pathError(std::string_view op, const std::filesystem::path& path, DWORD code);

}  // namespace veze::platform
