// Per-user data protection on POSIX: AES-256-GCM under a random key kept in
// an owner-only file outside the data directory, so a copied data
// directory alone does not reveal the protected bundle.

#include "platform/protector.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "base/crypto.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/posix/os_error.h"
#include "platform/posix/unique_fd.h"

namespace veze::platform {
namespace {

// The Windows call names prefix the messages so they read alike everywhere.
constexpr std::string_view kProtectCall = "CryptProtectData";
constexpr std::string_view kUnprotectCall = "CryptUnprotectData";
constexpr std::size_t kKeySize = 32;

Result<std::filesystem::path> keyPath() {
  auto config = userConfigDir();
  if (!config) return fail("user configuration directory unknown");
  return *config / "veze-keys" / "protect.key";
}

Result<std::string> readKey(const std::filesystem::path& file) {
  auto key = readFile(file);
  if (key && key->size() != kKeySize) return fail("protection key " + file.string() + " is corrupt");
  return key;
}

// Publishes a fresh key through link(), which never replaces an existing
// file: when two processes protect for the first time at once, the loser
// adopts the winner's key, and no reader ever sees a half-written key.
Result<std::string> createKey(const std::filesystem::path& file) {
  if (auto made = makeDirs(file.parent_path(), 0700); !made) return fail(made.error());
  auto key = crypto::randomBytes(kKeySize);
  if (!key) return key;

  std::string temp = file.string() + ".tmp-XXXXXX";
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));  // mode 0600
  if (!fd) return fail(pathError("open", file.string() + ".tmp-*", errno));
  std::optional<Error> failure;
  int linkError = 0;
  if (int code = writeAll(fd.get(), *key)) {
    failure = pathError("write", temp, code);
  } else if (::fsync(fd.get()) != 0) {
    failure = pathError("sync", temp, errno);
  } else if (int closed = fd.close()) {
    failure = pathError("close", temp, closed);
  } else if (::link(temp.c_str(), file.c_str()) != 0) {
    linkError = errno;
  }
  ::unlink(temp.c_str());
  if (failure) return fail(*failure);
  if (linkError == EEXIST) return readKey(file);
  if (linkError != 0) return fail("link " + temp + " " + file.string() + ": " + errnoText(linkError));
  return key;
}

Result<std::string> loadOrCreateKey() {
  auto file = keyPath();
  if (!file) return fail(file.error());
  auto key = readKey(*file);
  if (key || !key.error().is(ErrorKind::kNotFound)) return key;
  return createKey(*file);
}

Result<std::string> loadKey() {
  auto file = keyPath();
  if (!file) return fail(file.error());
  return readKey(*file);
}

// "<call>: <message>", as a plain error: a missing key must not look like
// a missing protected file to callers that branch on kinds.
std::unexpected<Error> callError(std::string_view call, const Error& error) {
  return fail(std::string(call) + ": " + error.message());
}

}  // namespace

Result<std::string> protect(std::string_view data) {
  auto key = loadOrCreateKey();
  if (!key) return callError(kProtectCall, key.error());
  auto sealed = crypto::aesGcmSeal(*key, data);
  if (!sealed) return callError(kProtectCall, sealed.error());
  return sealed;
}

Result<std::string> unprotect(std::string_view data) {
  auto key = loadKey();
  if (!key) return callError(kUnprotectCall, key.error());
  auto opened = crypto::aesGcmOpen(*key, data);
  if (!opened) return callError(kUnprotectCall, opened.error());
  return opened;
}

}  // namespace veze::platform
