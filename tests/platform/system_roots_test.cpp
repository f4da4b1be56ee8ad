// The system roots on POSIX: OpenSSL's default locations, steered here by
// SSL_CERT_DIR and SSL_CERT_FILE.
#ifndef _WIN32

#include "platform/system_roots.h"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_util.h"
#include "temp_env.h"

namespace veze::platform {
namespace {

namespace fs = std::filesystem;

const fs::path kPki = VEZE_PKI_DIR;

struct StoreFree {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Cert = std::unique_ptr<X509, CertFree>;

// Returns null both when the file cannot be opened and when it holds no readable PEM certificate;
// the caller owns the result.
Cert readCert(const fs::path& path) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return nullptr;
  Cert cert(PEM_read_X509(file, nullptr, nullptr, nullptr));
  std::fclose(file);
  return cert;
}

// The name OpenSSL's hashed directory gives a root.
std::string hashedName(const fs::path& root) {
  // Eight hex digits, ".0" and the terminator take 11 bytes; the hash has 32 bits, so it never
  // needs more digits.
  char name[16];
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(readCert(root).get()));
  return name;
}

// No intermediates are passed, so the leaf's issuer has to come from the store. Verifying can also
// change the store, because a directory lookup adds the certificates it reads.
bool verifies(X509_STORE* store, X509* leaf) {
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  const bool ok = context != nullptr && X509_STORE_CTX_init(context, store, leaf, nullptr) == 1 &&
                  X509_verify_cert(context) == 1;
  // Also reached when the allocation failed; freeing a null context does nothing.
  X509_STORE_CTX_free(context);
  return ok;
}

struct RootsCase {
  const char* name;
  std::vector<const char*> hashed;  // roots in SSL_CERT_DIR under their hashed names
  std::vector<const char*> plain;   // roots there under names OpenSSL does not look up
  std::vector<const char*> bundle;  // roots in the bundle SSL_CERT_FILE names; empty: unset
  bool verified;
  int rootsRead;  // certificates the store holds afterwards; -1: the system bundle's
};

class SystemRootsTest : public ::testing::TestWithParam<RootsCase> {};

// The environment is set before addSystemRoots(), and the leaf is verified before the store is
// counted, since roots may be read only once a chain asks for them.
TEST_P(SystemRootsTest, TheHashedDirectoryServesAndTheBundleOnlyWhereNeeded) {
  const RootsCase& c = GetParam();
  test::TempEnv env;
  const fs::path directory = env.root() / "certs";
  fs::create_directories(directory);
  // copy_file fails on an existing target, so the roots of one case need different subject hashes;
  // all of them get the suffix ".0".
  for (const char* root : c.hashed) fs::copy_file(kPki / root, directory / hashedName(kPki / root));
  for (const char* root : c.plain) fs::copy_file(kPki / root, directory / root);
  env.set("SSL_CERT_DIR", directory.string());
  if (c.bundle.empty()) {
    env.unset("SSL_CERT_FILE");
  } else {
    std::string bundle;
    for (const char* root : c.bundle) bundle += test::readText(kPki / root);
    test::writeText(env.root() / "bundle.pem", bundle);
    env.set("SSL_CERT_FILE", (env.root() / "bundle.pem").string());
  }
  const bool systemBundle = c.rootsRead < 0;
  // This is the path built into OpenSSL, not the value of SSL_CERT_FILE. Without that file there
  // is nothing to fall back to, so the case is skipped.
  if (systemBundle && !fs::exists(X509_get_default_cert_file())) GTEST_SKIP() << "no system bundle here";

  const std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
  addSystemRoots(store.get());
  const Cert leaf = readCert(kPki / "server.pem");
  ASSERT_TRUE(leaf);

  EXPECT_EQ(verifies(store.get(), leaf.get()), c.verified);
  const int held = sk_X509_OBJECT_num(X509_STORE_get0_objects(store.get()));
  if (systemBundle) {
    // The size of the system's bundle varies by machine, so only its presence can be checked.
    EXPECT_GT(held, 0);
  } else {
    EXPECT_EQ(held, c.rootsRead);
  }
}

// In the first case two roots lie in the directory but only the leaf's issuer is read, hence 1. In
// the second the hashed root is not the issuer, so the bundle is read and its single root is the
// 1. In the third ca.pem is present under a name no lookup tries, so the system bundle is loaded
// and the leaf still fails. In the last the bundle is read too, but holds no issuer.
INSTANTIATE_TEST_SUITE_P(
    Cases, SystemRootsTest,
    ::testing::Values(RootsCase{"OnlyTheIssuerIsRead", {"ca.pem", "other-ca.pem"}, {}, {}, true, 1},
                      RootsCase{
                          "ABundleTheEnvironmentNamesIsRead", {"other-ca.pem"}, {}, {"ca.pem"}, true, 1},
                      RootsCase{"NoHashedNamesMeansTheSystemBundle", {}, {"ca.pem"}, {}, false, -1},
                      RootsCase{"NoIssuerAnywhere", {"other-ca.pem"}, {}, {"other-ca.pem"}, false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veze::platform

#endif  // _WIN32
