/*
 * Reads a certificate and a key file into memory, parses both with OpenSSL, and returns the pair
 * only once the key is found to belong to the certificate.
 */
#include "proxy/tls_key_pair.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "platform/files.h"

namespace veze::proxy {
namespace {

struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

// The BIO reads from `text` without copying it, so the string must outlive the BIO.
std::unique_ptr<BIO, BioDeleter> memoryBio(const std::string& text) {
  return std::unique_ptr<BIO, BioDeleter>(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

}  // namespace

Result<KeyPair> loadKeyPair(const std::string& certPath, const std::string& keyPath) {
  auto certText = platform::readFile(certPath);
  if (!certText) return fail(certText.error());
  auto keyText = platform::readFile(keyPath);
  if (!keyText) return fail(keyText.error());

  // The temporary BIO lasts until the end of this statement, which is long enough: the parsed
  // certificate keeps its own data. Just one certificate is read; any that follow it in the file
  // are ignored.
  std::shared_ptr<X509> certificate(PEM_read_bio_X509(memoryBio(*certText).get(), nullptr, nullptr, nullptr),
                                    X509_free);
  if (!certificate) return fail("tls: failed to find any PEM data in certificate input");
  std::shared_ptr<EVP_PKEY> key(PEM_read_bio_PrivateKey(memoryBio(*keyText).get(), nullptr, nullptr, nullptr),
                                EVP_PKEY_free);
  if (!key) return fail("tls: failed to find any PEM data in key input");
  if (X509_check_private_key(certificate.get(), key.get()) != 1) {
    return fail("tls: private key does not match public key");
  }
  return KeyPair{.certificate = std::move(certificate), .key = std::move(key)};
}

}  // namespace veze::proxy
