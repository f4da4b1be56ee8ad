# cpp-httplib as its single header, so that it compiles against the prefix's
# OpenSSL (Debian's installed httplib.h is the split header of a shared
# library built against the system's libssl).
kind=copy_source
source_package=cpp-httplib
copy=(httplib.h:include)
# The header's file-scope SSLInit object runs OPENSSL_init_ssl before main in
# every program that includes it: every veze command, `veze version` too,
# would load OpenSSL's error strings and configuration file at start-up,
# two thirds of its start-up work. OpenSSL 1.1 and later initialise
# themselves on first use, so the object is dropped.
prepare() {
  sed -i '/^static SSLInit sslinit_;$/d' httplib.h
  ! grep -q 'sslinit_' httplib.h
}
