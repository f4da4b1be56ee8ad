# cpp-httplib as its single header, so that it compiles against the prefix's
# OpenSSL (Debian's installed httplib.h is the split header of a shared
# library built against the system's libssl).
kind=copy_source
source_package=cpp-httplib
copy=(httplib.h:include)
