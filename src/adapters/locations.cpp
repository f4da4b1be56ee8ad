/*
 * Resolves the folders adapters write to and tells whether the file-backed credential bundle is in
 * use. homeDir turns an empty platform path into an error, so callers stop before building a
 * relative path from it. keystoreValue tests the path from keystorePath on each call, so its
 * answer can change as the file comes and goes.
 */
#include "adapters/locations.h"

#include "platform/env.h"
#include "platform/files.h"
#include "state/data_dir.h"

namespace veze::adapters {
namespace {

constexpr std::string_view kKeystoreFile = "bundle.json";
constexpr std::string_view kFileKeystore = "file://";

std::string homeUnknownMessage() {
  return platform::osName() == "windows" ? "%userprofile% is not defined" : "$HOME is not defined";
}

}  // namespace

Result<std::filesystem::path> homeDir() {
  std::filesystem::path home = platform::homeDir();
  if (home.empty()) return fail(homeUnknownMessage());
  return home;
}

Result<std::filesystem::path> appDataDir() {
  // The folder itself is not used; the call only makes an unknown home fail before APPDATA is
  // consulted.
  if (auto home = homeDir(); !home) return fail(home.error());
  auto dir = platform::appDataDir("APPDATA", "AppData/Roaming");
  if (!dir) return fail(homeUnknownMessage());
  return *dir;
}

std::filesystem::path keystorePath() { return state::Dir() / kKeystoreFile; }

std::string keystoreValue() {
  return platform::fileExists(keystorePath()) ? std::string(kFileKeystore) : std::string();
}

}  // namespace veze::adapters
