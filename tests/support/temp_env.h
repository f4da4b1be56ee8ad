#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace veze::test {

// A fresh temporary folder per test with the variables that steer veze's
// files pointed into it:
//   HOME, USERPROFILE          root()/home (created)
//   XDG_CONFIG_HOME, APPDATA   root()/config
//   LOCALAPPDATA               root()/local, so the data dir is root()/local/veze
//   VEZE_KEYSTORE, VEZE_SESSION_ID, VEZE_PWSH_PROFILE unset.
// Every variable touched, through set() and unset() too, is restored and
// the folder removed when the fixture goes away.
class TempEnv {
 public:
  TempEnv();
  ~TempEnv();
  TempEnv(const TempEnv&) = delete;
  TempEnv& operator=(const TempEnv&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path configDir() const { return root_ / "config"; }
  std::filesystem::path localAppData() const { return root_ / "local"; }
  std::filesystem::path dataDir() const { return localAppData() / "veze"; }

  void set(std::string_view name, std::string_view value);
  void unset(std::string_view name);

 private:
  void remember(const std::string& name);

  std::filesystem::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace veze::test
