/*
 * Points a process's environment into a throwaway folder and puts it back afterwards. Both set and
 * unset call remember before they change a variable, and the destructor replays what it saved,
 * then deletes the folder.
 */
#include "temp_env.h"

#include <cstdlib>
#include <random>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "env_vars.h"

namespace veze::test {
namespace {

std::filesystem::path makeUniqueFolder() {
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / fmt::format("veze-test-{:08x}{:08x}", random(), random());
    // create_directory returns false for a folder that already exists, so a name clash leads to
    // another attempt.
    if (std::filesystem::create_directory(candidate)) return candidate;
  }
  throw std::runtime_error("no unique temporary folder");
}

}  // namespace

TempEnv::TempEnv() : root_(makeUniqueFolder()) {
  std::filesystem::create_directories(home());
  for (const char* name : {"HOME", "USERPROFILE"}) set(name, home().string());
  for (const char* name : {"XDG_CONFIG_HOME", "APPDATA"}) set(name, configDir().string());
  set("LOCALAPPDATA", localAppData().string());
  for (const char* name : {"VEZE_KEYSTORE", "VEZE_SESSION_ID", "VEZE_PWSH_PROFILE"}) unset(name);
}

TempEnv::~TempEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      setEnvVar(name, *value);
    } else {
      unsetEnvVar(name);
    }
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void TempEnv::remember(const std::string& name) {
  // The first value seen is the one to restore; a second save would store the test's own value.
  if (saved_.contains(name)) return;
  const char* value = std::getenv(name.c_str());
  saved_.emplace(name, value ? std::optional<std::string>(value) : std::nullopt);
}

void TempEnv::set(std::string_view name, std::string_view value) {
  std::string key(name);
  remember(key);
  setEnvVar(key, std::string(value));
}

void TempEnv::unset(std::string_view name) {
  std::string key(name);
  remember(key);
  unsetEnvVar(key);
}

}  // namespace veze::test
