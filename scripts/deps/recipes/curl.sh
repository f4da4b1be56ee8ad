# libcurl for HTTP and HTTPS over the prefix's OpenSSL and zlib; every other
# protocol and every optional library (LDAP, SSH, IDN, PSL, Kerberos, brotli,
# zstd, HTTP/2) stays out. Proxy support stays: veze sets CURLOPT_NOPROXY.
# Like the library itself, curl leaves OpenSSL's configuration file unread.
kind=cmake
source_package=curl
cmake_flags=(-DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DPICKY_COMPILER=OFF
  -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DCURL_DISABLE_NTLM=ON
  -DCURL_USE_OPENSSL=ON -DCURL_ZLIB=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF
  -DUSE_LIBIDN2=OFF -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF
  -DCURL_USE_GSSAPI=OFF -DENABLE_ARES=OFF -DCURL_DISABLE_OPENSSL_AUTO_LOAD_CONFIG=ON)
cmake_flags_native=(-DCURL_CA_BUNDLE=/etc/ssl/certs/ca-certificates.crt -DCURL_CA_PATH=/etc/ssl/certs)
cmake_flags_windows=(-DCURL_USE_SCHANNEL=OFF -DCURL_WINDOWS_SSPI=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none)
