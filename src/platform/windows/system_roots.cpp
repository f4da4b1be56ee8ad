// The Windows root store copied into an OpenSSL store.

#include "platform/system_roots.h"

#include <windows.h>

#include <wincrypt.h>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace veze::platform {

void addSystemRoots(x509_store_st* store) {
  HCERTSTORE system = CertOpenSystemStoreW(0, L"ROOT");
  if (system == nullptr) return;
  for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(system, nullptr); cert != nullptr;
       cert = CertEnumCertificatesInStore(system, cert)) {
    const unsigned char* der = cert->pbCertEncoded;
    X509* parsed = d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded));
    if (parsed == nullptr) continue;
    X509_STORE_add_cert(store, parsed);
    X509_free(parsed);
  }
  CertCloseStore(system, 0);
}

}  // namespace veze::platform
