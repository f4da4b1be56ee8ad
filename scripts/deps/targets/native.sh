# Static libraries for this Linux machine's veze: glibc and libstdc++ stay
# the system's, everything that pulls a library closure is built in.
recipes=(zlib openssl curl re2 simdjson httplib)
cc=gcc
cxx=g++
packages=()
openssl_cc="ccache gcc"
openssl_configure=()
cmake_target_flags=()
