// Environment, home and configuration folders, and host facts on Windows.

#include "platform/env.h"

#include <windows.h>

#include <chrono>
#include <system_error>

#include "base/strings.h"
#include "platform/process.h"
#include "platform/windows/win_text.h"

namespace veze::platform {
namespace {

constexpr std::chrono::seconds kVersionDeadline{10};

}  // namespace

std::optional<std::string> getEnv(std::string_view name) {
  std::wstring wideName = widen(name);
  // An empty value also reads as size 0; only a missing one sets the error.
  SetLastError(ERROR_SUCCESS);
  DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(size, L'\0');
  DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  value.resize(length < size ? length : 0);
  return narrow(value);
}

std::string envOr(std::string_view name, std::string_view fallback) {
  return getEnv(name).value_or(std::string(fallback));
}

std::filesystem::path homeDir() { return std::filesystem::path(widen(envOr("USERPROFILE"))); }

std::optional<std::filesystem::path> userConfigDir() {
  std::string appData = envOr("APPDATA");
  if (appData.empty()) return std::nullopt;
  return std::filesystem::path(widen(appData));
}

std::string_view osName() { return "windows"; }

std::string_view archName() { return "amd64"; }

// Through runWithDeadline rather than a pipe read to its end: a helper
// that cmd leaves behind may hold the pipe open long after `ver` is done.
std::string osVersion() {
  auto run = runWithDeadline({"cmd", "/c", "ver"}, {}, kVersionDeadline);
  if (!run || run->exitCode != 0) return "";
  return std::string(trimSpace(run->stdoutText));
}

std::optional<std::filesystem::path> executablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(buffer.size() * 2);  // truncated: retry larger
  }
  std::error_code error;
  auto resolved = std::filesystem::canonical(std::filesystem::path(buffer), error);
  if (error) return std::filesystem::path(buffer);
  return resolved;
}

}  // namespace veze::platform
