/*
 * Keeps the credential bundle in one file, with a fixed load and save path that varies only in how
 * the bytes are sealed. Save encodes, seals, makes the folder and writes; Load reads, opens and
 * decodes. The plain store passes the JSON through unchanged, while the protected one hands it to
 * the platform.
 */
#include "keychain/store.h"

#include "platform/env.h"
#include "platform/files.h"
#include "platform/protector.h"
#include "state/data_dir.h"

namespace veze::keychain {

Status FileBackedStore::Delete() { return platform::removeFile(path_); }

Result<Bundle> FileBackedStore::Load() {
  auto stored = platform::readFile(path_);
  if (!stored) {
    // Only a missing file means no credentials; other read failures keep their own error.
    if (stored.error().is(ErrorKind::kNotFound)) {
      return fail(std::string(kNoCredentialsMessage), ErrorKind::kNoCredentials);
    }
    return fail(stored.error());
  }
  auto json = open(*stored);
  if (!json) return fail(json.error());
  return decodeBundle(*json);
}

Status FileBackedStore::Save(const Bundle& bundle) {
  auto json = encodeBundle(bundle);
  if (!json) return fail(json.error());
  // Sealing comes before any disk write, so a failure here leaves the old bundle intact.
  auto sealed = seal(*json);
  if (!sealed) return fail(sealed.error());
  if (auto dir = path_.parent_path(); !dir.empty()) {
    if (auto made = platform::makeDirs(dir, 0700); !made) return made;
  }
  return platform::writeFile(path_, *sealed, 0600);
}

Result<std::string> FileStore::seal(std::string_view json) const { return std::string(json); }
Result<std::string> FileStore::open(std::string_view stored) const { return std::string(stored); }

Result<std::string> ProtectedStore::seal(std::string_view json) const { return platform::protect(json); }
Result<std::string> ProtectedStore::open(std::string_view stored) const {
  return platform::unprotect(stored);
}

std::unique_ptr<Store> Default() {
  std::filesystem::path dir = state::Dir();
  std::filesystem::path plain = dir / "bundle.json";
  if (platform::getEnv("VEZE_KEYSTORE") == "file://" || platform::fileExists(plain)) {
    return std::make_unique<FileStore>(plain);
  }
  return std::make_unique<ProtectedStore>(dir / "bundle.dpapi");
}

}  // namespace veze::keychain
