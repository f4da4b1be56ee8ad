# GoogleTest and GoogleMock for the cross-built test suites.
kind=cmake
source_package=googletest
cmake_flags=(-Dgtest_disable_pthreads=OFF)
