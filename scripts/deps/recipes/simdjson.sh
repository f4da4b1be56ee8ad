# simdjson: the library alone, no tools, examples or benchmarks.
kind=cmake
source_package=simdjson
cmake_flags=(-DSIMDJSON_DEVELOPER_MODE=OFF -DBUILD_SHARED_LIBS=OFF)
