/*
 * Verifies the server during a TLS handshake and keeps a readable reason when that fails.
 * configureTlsContext() installs the shared root store and two callbacks: verifyPeer() checks the
 * chain, then the host name, then the pin, and recordAlert() watches for alerts the server sends.
 * Both report through TlsFailureRecorder::note(), which writes to the recorder living on the
 * current thread. A caller therefore creates the recorder before the handshake, on the thread that
 * runs it, and reads reason() afterwards.
 */
#include "transport/tls_verify.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string_view>
#include <vector>

#include "base/crypto.h"
#include "base/strings.h"
#include "config/deployment.h"
#include "platform/system_roots.h"
#include "transport/hosts.h"

namespace veze::transport {
namespace {

constexpr std::string_view kPinMismatch = "veze: cert-pin mismatch";
constexpr std::string_view kVerifyFailed = "tls: failed to verify certificate: ";

// Innermost live recorder of this thread. OpenSSL's callbacks get no recorder passed to them, so
// this is how they find it; while it is null, notes are dropped.
thread_local TlsFailureRecorder* currentRecorder = nullptr;

std::string spkiSha256Hex(X509* cert) {
  unsigned char* der = nullptr;
  // With `der` null, OpenSSL allocates the buffer itself, hence the OPENSSL_free below. The hash
  // covers the whole encoded public key structure, algorithm included, so a renewed certificate
  // with the same key keeps its hash.
  const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
  if (length <= 0) return "";
  std::string hash = crypto::sha256Hex(std::string_view(reinterpret_cast<const char*>(der), length));
  OPENSSL_free(der);
  return hash;
}

bool validForHost(X509* cert, const std::string& host) {
  // X509_check_host returns 0 for no match and negative values for errors, so just 1 may count as
  // a match.
  return X509_check_host(cert, host.data(), host.size(), 0, nullptr) == 1;
}

std::string dnsNames(X509* cert) {
  std::string names;
  auto* sans = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  // `sans` is null for a certificate without the extension; the loop is then skipped, and freeing
  // null does nothing.
  for (int i = 0; sans && i < sk_GENERAL_NAME_num(sans); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(sans, i);
    if (name->type != GEN_DNS) continue;
    if (!names.empty()) names += ", ";
    // ASN.1 strings carry their own length and need not end in a zero byte, so the length is
    // passed along.
    names.append(reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.dNSName)),
                 ASN1_STRING_length(name->d.dNSName));
  }
  GENERAL_NAMES_free(sans);
  return names;
}

std::string hostnameMismatch(X509* leaf, const std::string& host) {
  const std::string names = dnsNames(leaf);
  if (names.empty()) return "x509: certificate is not valid for any names, but wanted to match " + host;
  return "x509: certificate is valid for " + names + ", not " + host;
}

// Folds several OpenSSL codes into one Go-style wording: a missing issuer and a self-signed
// certificate both read as an unknown authority. Other codes keep OpenSSL's own text.
std::string chainFailure(int code) {
  switch (code) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return "x509: certificate signed by unknown authority";
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "x509: certificate has expired or is not yet valid";
    default:
      return std::string("x509: ") + X509_verify_cert_error_string(code);
  }
}

// Accepts when a presented certificate, leaf first, carries a pinned key
// and the leaf is valid for the host.
bool presentedChainIsPinned(X509_STORE_CTX* store, const std::string& host) {
  if (!isAllowedHost(host)) return false;
  STACK_OF(X509)* presented = X509_STORE_CTX_get0_untrusted(store);
  if (presented == nullptr || sk_X509_num(presented) == 0) return false;
  for (int i = 0; i < sk_X509_num(presented); ++i) {
    if (isPinnedKey(spkiSha256Hex(sk_X509_value(presented, i)))) {
      return validForHost(sk_X509_value(presented, 0), host);
    }
  }
  return false;
}

int verifyPeer(X509_STORE_CTX* store, void*) {
  // The installed callback replaces OpenSSL's own verification, so the chain check has to be
  // started here; without this call expiry and issuer would go unchecked.
  if (X509_verify_cert(store) != 1) {
    TlsFailureRecorder::note(std::string(kVerifyFailed) + chainFailure(X509_STORE_CTX_get_error(store)));
    return 0;
  }
  // The name is the one the client asked for in the handshake. When there is none, `host` is empty
  // and control goes on to the pin check, which begins with isAllowedHost().
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  const char* serverName = ssl ? SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name) : nullptr;
  const std::string host = toLowerAscii(serverName ? serverName : "");
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  if (leaf && !host.empty() && !validForHost(leaf, host)) {
    TlsFailureRecorder::note(std::string(kVerifyFailed) + hostnameMismatch(leaf, host));
    // The chain check has succeeded by now, so the store's error still reads OK; setting it makes
    // the connection's verify result agree with the rejection.
    X509_STORE_CTX_set_error(store, X509_V_ERR_HOSTNAME_MISMATCH);
    return 0;
  }
  if (!presentedChainIsPinned(store, host)) {
    TlsFailureRecorder::note(std::string(kPinMismatch));
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }
  return 1;
}

std::string_view alertText(int code) {
  switch (code) {
    case SSL_AD_CLOSE_NOTIFY:
      return "close notify";
    case SSL_AD_UNEXPECTED_MESSAGE:
      return "unexpected message";
    case SSL_AD_HANDSHAKE_FAILURE:
      return "handshake failure";
    case SSL_AD_BAD_CERTIFICATE:
      return "bad certificate";
    case SSL_AD_UNSUPPORTED_CERTIFICATE:
      return "unsupported certificate";
    case SSL_AD_CERTIFICATE_EXPIRED:
      return "expired certificate";
    case SSL_AD_CERTIFICATE_UNKNOWN:
      return "unknown certificate";
    case SSL_AD_ILLEGAL_PARAMETER:
      return "illegal parameter";
    case SSL_AD_UNKNOWN_CA:
      return "unknown certificate authority";
    case SSL_AD_ACCESS_DENIED:
      return "access denied";
    case SSL_AD_DECODE_ERROR:
      return "error decoding message";
    case SSL_AD_DECRYPT_ERROR:
      return "error decrypting message";
    case SSL_AD_PROTOCOL_VERSION:
      return "protocol version not supported";
    case SSL_AD_INSUFFICIENT_SECURITY:
      return "insufficient security level";
    case SSL_AD_INTERNAL_ERROR:
      return "internal error";
    case SSL_AD_UNRECOGNIZED_NAME:
      return "unrecognized name";
    case SSL_AD_NO_APPLICATION_PROTOCOL:
      return "no application protocol";
    default:
      return "";
  }
}

// Alerts from the server during the handshake explain a failed connect.
void recordAlert(const SSL* ssl, int where, int value) {
  // Once the handshake is finished, alerts such as the close notify of an ordinary shutdown
  // explain no connect failure and are ignored.
  if ((where & SSL_CB_READ_ALERT) == 0 || SSL_is_init_finished(ssl)) return;
  // OpenSSL packs the alert level into the high byte and the description into the low one: 0x0228
  // is a fatal alert with code 40, handshake failure.
  const int code = value & 0xff;
  const std::string_view text = alertText(code);
  TlsFailureRecorder::note("remote error: tls: " +
                           (text.empty() ? "alert(" + std::to_string(code) + ")" : std::string(text)));
}

struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};

const std::vector<std::unique_ptr<X509, X509Free>>& extraRoots() {
  static const auto roots = [] {
    std::vector<std::unique_ptr<X509, X509Free>> certs;
    const std::string_view pem = config::kExtraRootsPem;
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    // One PEM text may hold several certificates; each call reads the next, and null ends the
    // loop. A failed BIO allocation yields an empty list.
    while (X509* cert = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr) {
      certs.emplace_back(cert);
    }
    BIO_free(bio);
    return certs;
  }();
  return roots;
}

// One store per process, shared by every connection: loading the system
// bundle for each connection would parse it over and over.
X509_STORE* trustedRoots(bool systemRoots) {
  // The static is initialised once, so the `systemRoots` of the first call settles the store for
  // the whole process; a different value later has no effect.
  static X509_STORE* const store = [systemRoots] {
    X509_STORE* roots = X509_STORE_new();
    if (systemRoots) platform::addSystemRoots(roots);
    // The store takes its own reference to each certificate, so the list in extraRoots() keeps
    // ownership of its entries.
    for (const auto& root : extraRoots()) X509_STORE_add_cert(roots, root.get());
    return roots;
  }();
  return store;
}

}  // namespace

void TlsFailureRecorder::note(std::string reason) {
  // The first reason wins, so a later, more general note cannot cover up the original cause.
  if (currentRecorder != nullptr && currentRecorder->reason_.empty())
    currentRecorder->reason_ = std::move(reason);
}

// Recorders nest like a stack: each remembers the one it hides and puts it back when destroyed.
// They must end in reverse order, on the thread that created them.
TlsFailureRecorder::TlsFailureRecorder() : previous_(currentRecorder) { currentRecorder = this; }
TlsFailureRecorder::~TlsFailureRecorder() { currentRecorder = previous_; }

void configureTlsContext(ssl_ctx_st* context, bool systemRoots) {
  // The set1 form adds a reference, so freeing a connection's context leaves the shared store
  // alive.
  SSL_CTX_set1_cert_store(context, trustedRoots(systemRoots));
  SSL_CTX_set_cert_verify_callback(context, verifyPeer, nullptr);
  SSL_CTX_set_info_callback(context, recordAlert);
}

}  // namespace veze::transport
