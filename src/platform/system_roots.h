// The operating system's trusted certificate authorities, for TLS
// verification through OpenSSL.
#pragma once

struct x509_store_st;

namespace veze::platform {

// Adds the system's trusted roots to the store: OpenSSL's default
// locations on POSIX (the hashed directory read as chains need it, the
// bundle file only when the environment names one or no directory holds
// hashed names); on Windows the current user's "ROOT" certificate store,
// which OpenSSL does not read by itself. Roots that cannot be read
// are skipped: verification then fails for lack of them, never passes.
void addSystemRoots(x509_store_st* store);

}  // namespace veze::platform
