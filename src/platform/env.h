#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veze::platform {

// The variable's value; nullopt when unset. An empty value is returned as "".
std::optional<std::string> getEnv(std::string_view name);
// The value, or "" when unset.
std::string envOr(std::string_view name, std::string_view fallback = "");

// $HOME (Windows: %USERPROFILE%); empty path when unknown.
std::filesystem::path homeDir();
// $XDG_CONFIG_HOME, else ~/.config (Windows: %APPDATA%); nullopt when unknown.
std::optional<std::filesystem::path> userConfigDir();
// A folder Windows names by a variable such as APPDATA or LOCALAPPDATA: the
// variable's value when set and not empty; otherwise home joined with
// `windowsFallback` (such as "AppData/Roaming") on Windows, and the user
// configuration directory elsewhere. nullopt when home is needed and unknown.
std::optional<std::filesystem::path> appDataDir(std::string_view variable,
                                                const std::filesystem::path& windowsFallback);

// "linux"/"windows"/"darwin" and "amd64"/"arm64", as the service names them.
std::string_view osName();
std::string_view archName();
// Kernel release on POSIX, `ver` output on Windows; "" when unknown.
std::string osVersion();

// The running executable with links resolved.
std::optional<std::filesystem::path> executablePath();

}  // namespace veze::platform
