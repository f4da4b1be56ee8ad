// The Windows root store, read as chains ask for roots. OpenSSL asks a
// store for an issuer by its subject name, and the system store finds
// certificates by the same encoded name, so only the roots a chain needs
// are parsed, not every root in the store (each parse costs about as much
// as the rest of a connection's set-up).

#include "platform/system_roots.h"

#include <windows.h>

#include <wincrypt.h>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace veze::platform {
namespace {

HCERTSTORE systemStore(X509_LOOKUP* lookup) {
  return static_cast<HCERTSTORE>(X509_LOOKUP_get_method_data(lookup));
}

int openSystemStore(X509_LOOKUP* lookup) {
  HCERTSTORE system = CertOpenSystemStoreW(0, L"ROOT");
  return system != nullptr && X509_LOOKUP_set_method_data(lookup, system) == 1;
}

void closeSystemStore(X509_LOOKUP* lookup) {
  if (HCERTSTORE system = systemStore(lookup)) CertCloseStore(system, 0);
}

// Copies the system's roots of `subject` into `store`; false when it has none.
bool addRootsNamed(HCERTSTORE system, X509_STORE* store, const X509_NAME* subject) {
  unsigned char* encoded = nullptr;
  const int length = i2d_X509_NAME(subject, &encoded);
  if (length <= 0) return false;
  CERT_NAME_BLOB name{static_cast<DWORD>(length), encoded};
  bool added = false;
  PCCERT_CONTEXT cert = nullptr;
  while ((cert = CertFindCertificateInStore(system, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_NAME, &name,
                                            cert)) != nullptr) {
    const unsigned char* der = cert->pbCertEncoded;
    if (X509* parsed = d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded))) {
      added = X509_STORE_add_cert(store, parsed) == 1 || added;
      X509_free(parsed);
    }
  }
  OPENSSL_free(encoded);
  return added;
}

// The store's lookups come here only when the store itself holds no
// certificate of that subject.
int rootsBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* subject, X509_OBJECT* found) {
  X509_STORE* store = X509_LOOKUP_get_store(lookup);
  if (type != X509_LU_X509 || !addRootsNamed(systemStore(lookup), store, subject)) return 0;
  if (X509_STORE_lock(store) != 1) return 0;
  X509_OBJECT* match = X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), X509_LU_X509, subject);
  X509* root = match != nullptr ? X509_OBJECT_get0_X509(match) : nullptr;
  const int ok = root != nullptr && X509_OBJECT_set1_X509(found, root) == 1;
  // As OpenSSL's own lookups answer: the store keeps the one reference and
  // its caller takes its own.
  if (ok == 1) X509_free(root);
  X509_STORE_unlock(store);
  return ok;
}

X509_LOOKUP_METHOD* systemStoreLookup() {
  static X509_LOOKUP_METHOD* const method = [] {
    X509_LOOKUP_METHOD* made = X509_LOOKUP_meth_new("Windows ROOT store, read by subject");
    if (made != nullptr) {
      X509_LOOKUP_meth_set_new_item(made, openSystemStore);
      X509_LOOKUP_meth_set_free(made, closeSystemStore);
      X509_LOOKUP_meth_set_get_by_subject(made, rootsBySubject);
    }
    return made;
  }();
  return method;
}

}  // namespace

void addSystemRoots(x509_store_st* store) {
  if (X509_LOOKUP_METHOD* method = systemStoreLookup()) (void)X509_STORE_add_lookup(store, method);
}

}  // namespace veze::platform
