# OpenSSL 3: libraries and headers only. Natively the configuration and
# trust store stay Debian's (/usr/lib/ssl), as with the system's libssl.
kind=openssl
source_package=openssl
configure_flags=(no-shared no-tests --libdir=lib)
configure_flags_native=(--openssldir=/usr/lib/ssl)
# Where the library looks for its configuration, engines and modules:
# Windows' own defaults, folders only an administrator can write to, never
# the build machine's prefix (on Windows a path any user could create).
# Configure takes a drive-letter path for a relative one, so make sets them.
make_flags_windows=("OPENSSLDIR=C:/Program Files/Common Files/SSL"
  "ENGINESDIR=C:/Program Files/OpenSSL/lib/engines-3" "MODULESDIR=C:/Program Files/OpenSSL/lib/ossl-modules")
