// What a release build's first TLS connection pays for the system's roots:
// a fresh store checking one chain, the way veze reads the roots against
// the whole bundle parsed up front (OpenSSL's default), both from the
// default locations (SSL_CERT_FILE and SSL_CERT_DIR are cleared, as on a
// stock machine). The chain is one of the system's own roots, so both find
// its issuer.
//
// Usage: build/bench/bench/bench_system_roots [--benchmark_filter=...]
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>

#include "base/crypto.h"
#include "platform/system_roots.h"

namespace {

struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};

// The first root in the system's hashed directory.
std::unique_ptr<X509, CertFree> aSystemRoot() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(X509_get_default_cert_dir(), error)) {
    if (entry.path().extension() != ".0") continue;
    FILE* file = std::fopen(entry.path().c_str(), "r");
    if (file == nullptr) continue;
    std::unique_ptr<X509, CertFree> cert(PEM_read_X509(file, nullptr, nullptr, nullptr));
    std::fclose(file);
    if (cert) return cert;
  }
  return nullptr;
}

template <void (*AddRoots)(X509_STORE*)>
void FreshStoreChecksOneChain(benchmark::State& state) {
  veze::crypto::initOpenSsl();
  ::unsetenv(X509_get_default_cert_file_env());
  ::unsetenv(X509_get_default_cert_dir_env());
  const auto root = aSystemRoot();
  if (!root) {
    state.SkipWithError("no hashed system roots on this machine");
    return;
  }
  for (auto _ : state) {
    X509_STORE* store = X509_STORE_new();
    AddRoots(store);
    X509_STORE_CTX* context = X509_STORE_CTX_new();
    X509_STORE_CTX_init(context, store, root.get(), nullptr);
    X509_VERIFY_PARAM_set_flags(X509_STORE_CTX_get0_param(context), X509_V_FLAG_NO_CHECK_TIME);
    if (X509_verify_cert(context) != 1) state.SkipWithError("the system root does not verify");
    X509_STORE_CTX_free(context);
    X509_STORE_free(store);
  }
}

void asVezeReadsThem(X509_STORE* store) { veze::platform::addSystemRoots(store); }
void wholeBundleUpFront(X509_STORE* store) { X509_STORE_set_default_paths(store); }

BENCHMARK(FreshStoreChecksOneChain<asVezeReadsThem>)->Unit(benchmark::kMillisecond);
BENCHMARK(FreshStoreChecksOneChain<wholeBundleUpFront>)->Unit(benchmark::kMillisecond);

}  // namespace
