// The system's roots from OpenSSL's default locations. Parsing the whole
// bundle file takes 20 ms and more, longer than the rest of a hook, while a
// chain needs one root: the hashed directory hands over just the issuers
// asked for. The bundle is still read where the environment names one, and
// where no directory holds hashed names; otherwise it holds what the
// directory holds (both are made from one set of roots).

#include "platform/system_roots.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <ranges>
#include <string_view>

namespace veze::platform {
namespace {

// OpenSSL's own rule: the environment names the locations unless the
// process runs with raised privileges.
const char* fromEnvironment(const char* variable) { return secure_getenv(variable); }

// "<8 hex digits>.<digits>", as c_rehash and update-ca-certificates name
// a root by its subject.
bool isHashedName(std::string_view name) {
  const auto dot = name.find('.');
  const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return dot == 8 && name.size() > 9 && std::ranges::all_of(name.substr(0, 8), hex) &&
         std::ranges::all_of(name.substr(9), digit);
}

bool holdsHashedNames(std::string_view directories) {
  for (const auto part : std::views::split(directories, ':')) {
    std::error_code error;
    const std::filesystem::path directory(std::string_view(part.begin(), part.end()));
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
      if (isHashedName(entry.path().filename().native())) return true;
    }
  }
  return false;
}

}  // namespace

void addSystemRoots(x509_store_st* store) {
  const char* directories = fromEnvironment(X509_get_default_cert_dir_env());
  if (directories == nullptr) directories = X509_get_default_cert_dir();
  if (X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir())) {
    (void)X509_LOOKUP_add_dir(lookup, directories, X509_FILETYPE_PEM);
  }
  const char* namedBundle = fromEnvironment(X509_get_default_cert_file_env());
  if (namedBundle != nullptr || !holdsHashedNames(directories)) {
    (void)X509_STORE_load_file(store, namedBundle != nullptr ? namedBundle : X509_get_default_cert_file());
  }
}

}  // namespace veze::platform
