// Release signatures: a detached raw Ed25519 signature (64 bytes) over the
// complete binary as written to disk, checked against the built-in key.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace veze::updater {

inline constexpr std::size_t kSignatureSize = 64;

Status VerifySignature(const std::filesystem::path& binaryPath, const std::filesystem::path& signaturePath);

// The same check against any 32-byte public key.
Status verifySignatureWithKey(std::string_view publicKey, const std::filesystem::path& binaryPath,
                              const std::filesystem::path& signaturePath);

}  // namespace veze::updater
