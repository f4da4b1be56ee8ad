#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "keychain/bundle.h"

namespace veze::keychain {

// The message of the ErrorKind::kNoCredentials error that Load gives when
// no bundle is stored. Compare the kind, not this text.
inline constexpr std::string_view kNoCredentialsMessage = "no credential bundle stored";

// Where the credential bundle is kept.
class Store {
 public:
  virtual ~Store() = default;
  // Removes the stored bundle; nothing stored is success.
  virtual Status Delete() = 0;
  // The stored bundle; ErrorKind::kNoCredentials when there is none.
  virtual Result<Bundle> Load() = 0;
  // Replaces the stored bundle: folder 0700, file 0600, not atomic.
  virtual Status Save(const Bundle& bundle) = 0;
};

// A bundle kept whole in one file: sealed on the way in, opened on the
// way out.
class FileBackedStore : public Store {
 public:
  Status Delete() final;
  Result<Bundle> Load() final;
  Status Save(const Bundle& bundle) final;
  const std::filesystem::path& path() const { return path_; }

 protected:
  explicit FileBackedStore(std::filesystem::path path) : path_(std::move(path)) {}

 private:
  virtual Result<std::string> seal(std::string_view json) const = 0;
  virtual Result<std::string> open(std::string_view stored) const = 0;

  std::filesystem::path path_;
};

// The bundle as plain JSON in "bundle.json".
class FileStore final : public FileBackedStore {
 public:
  explicit FileStore(std::filesystem::path path) : FileBackedStore(std::move(path)) {}

 private:
  Result<std::string> seal(std::string_view json) const override;
  Result<std::string> open(std::string_view stored) const override;
};

// The bundle JSON protected for the current user in "bundle.dpapi"; the
// file holds no readable JSON.
class ProtectedStore final : public FileBackedStore {
 public:
  explicit ProtectedStore(std::filesystem::path path) : FileBackedStore(std::move(path)) {}

 private:
  Result<std::string> seal(std::string_view json) const override;
  Result<std::string> open(std::string_view stored) const override;
};

// Picks the store afresh on every call: the plain file when VEZE_KEYSTORE
// is exactly "file://" or when "bundle.json" exists in the data directory,
// else the protected file. A device that once had a plain file keeps it.
std::unique_ptr<Store> Default();

}  // namespace veze::keychain
