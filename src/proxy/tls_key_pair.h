// The proxy's own certificate and key, loaded from PEM files.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"

struct x509_st;
struct evp_pkey_st;

namespace veze::proxy {

struct KeyPair {
  std::shared_ptr<x509_st> certificate;  // the first certificate of the file
  std::shared_ptr<evp_pkey_st> key;
};

// Errors read like a typical TLS library's: "open <path>: ...", "tls: failed
// to find any PEM data in certificate input", "tls: private key does not
// match public key".
Result<KeyPair> loadKeyPair(const std::string& certPath, const std::string& keyPath);

}  // namespace veze::proxy
