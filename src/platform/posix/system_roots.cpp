#include "platform/system_roots.h"

#include <openssl/x509_vfy.h>

namespace veze::platform {

void addSystemRoots(x509_store_st* store) { X509_STORE_set_default_paths(store); }

}  // namespace veze::platform
