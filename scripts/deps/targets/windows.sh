# Windows x86-64 from Debian's mingw-w64 GCC (posix threads): every library
# static, so the .exe needs only system DLLs. Header-only libraries come
# from Debian's native headers, copied, because a cross build must never see
# /usr/include.
recipes=(zlib openssl curl re2 simdjson googletest httplib headers)
cc=x86_64-w64-mingw32-gcc-posix
cxx=x86_64-w64-mingw32-g++-posix
packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev)
# Configure puts the cross prefix in front of CC.
openssl_cc=gcc-posix
openssl_configure=(mingw64 --cross-compile-prefix=x86_64-w64-mingw32-)
cmake_target_flags=(-DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchains/mingw-w64-x86_64.cmake" -DVEZE_DEPS_PREFIX="$stage")
