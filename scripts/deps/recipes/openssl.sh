# OpenSSL 3: libraries and headers only. Natively the trust store stays
# Debian's (/usr/lib/ssl), as with the system's libssl. Neither a
# configuration file nor engines are loaded: veze sets what it needs in code,
# a machine's openssl.cnf cannot change how it connects, and each process
# saves the file's parsing and the engine tables (a tenth of a hook's work).
kind=openssl
source_package=openssl
configure_flags=(no-shared no-tests no-autoload-config no-engine --libdir=lib)
configure_flags_native=(--openssldir=/usr/lib/ssl)
# Where the library looks for its configuration, engines and modules:
# Windows' own defaults, folders only an administrator can write to, never
# the build machine's prefix (on Windows a path any user could create).
# Configure takes a drive-letter path for a relative one, so make sets them.
make_flags_windows=("OPENSSLDIR=C:/Program Files/Common Files/SSL"
  "ENGINESDIR=C:/Program Files/OpenSSL/lib/engines-3" "MODULESDIR=C:/Program Files/OpenSSL/lib/ossl-modules")
