// Data protection for the current Windows user through DPAPI: no entropy,
// no prompt, default flags, so only the same account on the same machine
// can unprotect.

#include "platform/protector.h"

#include <windows.h>

#include <dpapi.h>

#include "platform/windows/win_text.h"

namespace veze::platform {
namespace {

using ProtectCall = BOOL(WINAPI*)(DATA_BLOB*, DATA_BLOB*);

// Frees a system-allocated output blob on every way out.
class BlobOwner {
 public:
  explicit BlobOwner(DATA_BLOB& blob) : blob_(blob) {}
  BlobOwner(const BlobOwner&) = delete;
  BlobOwner& operator=(const BlobOwner&) = delete;
  ~BlobOwner() {
    if (blob_.pbData != nullptr) LocalFree(blob_.pbData);
  }

 private:
  DATA_BLOB& blob_;
};

BOOL WINAPI protectBlob(DATA_BLOB* in, DATA_BLOB* out) {
  return CryptProtectData(in, nullptr, nullptr, nullptr, nullptr, 0, out);
}

BOOL WINAPI unprotectBlob(DATA_BLOB* in, DATA_BLOB* out) {
  return CryptUnprotectData(in, nullptr, nullptr, nullptr, nullptr, 0, out);
}

Result<std::string> transform(std::string_view data, ProtectCall call, std::string_view callName) {
  DATA_BLOB in{};
  if (!data.empty()) {
    in.cbData = static_cast<DWORD>(data.size());
    in.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(data.data()));
  }
  DATA_BLOB out{};
  BlobOwner owner(out);
  if (!call(&in, &out)) return fail(std::string(callName) + ": " + systemMessage(GetLastError()));
  if (out.cbData == 0 || out.pbData == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(out.pbData), out.cbData);
}

}  // namespace

Result<std::string> protect(std::string_view data) {
  return transform(data, protectBlob, "CryptProtectData");
}

Result<std::string> unprotect(std::string_view data) {
  return transform(data, unprotectBlob, "CryptUnprotectData");
}

}  // namespace veze::platform
