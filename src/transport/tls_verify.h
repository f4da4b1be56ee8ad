// TLS set-up shared by every connection: trusted roots, the pin check over
// the presented chain, and a record of why a handshake failed.
#pragma once

#include <string>

struct ssl_ctx_st;

namespace veze::transport {

// Configures a new connection's context: gives it the process's trusted
// roots (the system's when `systemRoots`, plus the build's extra roots),
// installs the certificate verification with the pin check and the alert
// recorder.
void configureTlsContext(ssl_ctx_st* context, bool systemRoots);

// Collects, for handshakes run on this thread while it lives, the first
// reason a handshake failed, worded as a Go TLS client words it.
class TlsFailureRecorder {
 public:
  TlsFailureRecorder();
  ~TlsFailureRecorder();
  TlsFailureRecorder(const TlsFailureRecorder&) = delete;
  TlsFailureRecorder& operator=(const TlsFailureRecorder&) = delete;

  // "" when no handshake failed.
  const std::string& reason() const { return reason_; }

  // Keeps `reason` in the innermost live recorder of this thread unless it
  // already holds one.
  static void note(std::string reason);

 private:
  std::string reason_;
  TlsFailureRecorder* previous_;
};

}  // namespace veze::transport
