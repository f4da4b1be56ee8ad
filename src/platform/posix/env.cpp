// Environment, home and configuration folders, and host facts on POSIX.

#include "platform/env.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace veze::platform {

std::optional<std::string> getEnv(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string envOr(std::string_view name, std::string_view fallback) {
  return getEnv(name).value_or(std::string(fallback));
}

std::filesystem::path homeDir() {
  if (auto home = getEnv("HOME"); home && !home->empty()) return *home;
  // Services started without a login shell may lack $HOME; the password
  // database still knows the account's home.
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::string buffer(16384, '\0');
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return {};
}

std::optional<std::filesystem::path> userConfigDir() {
  // A relative XDG_CONFIG_HOME is invalid by the base-directory rules and
  // is ignored.
  if (auto xdg = getEnv("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
    std::filesystem::path dir(*xdg);
    if (dir.is_absolute()) return dir;
  }
  std::filesystem::path home = homeDir();
  if (home.empty()) return std::nullopt;
  return home / ".config";
}

std::string_view osName() { return "linux"; }

std::string_view archName() {
  static const std::string name = [] {
    struct utsname info {};
    if (uname(&info) != 0) return std::string();
    std::string machine = info.machine;
    if (machine == "x86_64") return std::string("amd64");
    if (machine == "aarch64") return std::string("arm64");
    return machine;
  }();
  return name;
}

std::string osVersion() {
  struct utsname info {};
  if (uname(&info) != 0) return "";
  return info.release;
}

std::optional<std::filesystem::path> executablePath() {
  std::error_code error;
  auto path = std::filesystem::canonical("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

}  // namespace veze::platform
