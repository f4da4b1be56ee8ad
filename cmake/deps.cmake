# Third-party libraries: Debian's shared packages (VEZE_SHARED_DEPS=ON), or
# static ones from the prefix that scripts/deps/build.sh builds from Debian's
# sources, so that veze loads no library closure before main (glibc stays
# dynamic). A cross build always takes the static prefix.
#
# Every module names a dependency through the same targets in both modes:
# OpenSSL::SSL, OpenSSL::Crypto, CURL::libcurl, ZLIB::ZLIB,
# simdjson::simdjson, nlohmann_json::nlohmann_json, veze::re2, veze::fmt and
# veze::httplib.

# A cross build has no shared packages to fall back on.
if(CMAKE_CROSSCOMPILING)
  set(VEZE_SHARED_DEPS OFF)
endif()
option(VEZE_SHARED_DEPS "Link Debian's shared libraries instead of the static dependency prefix" OFF)
set(VEZE_DEPS_PREFIX "" CACHE PATH "Static dependency prefix printed by scripts/deps/build.sh (built when empty)")

find_package(Threads REQUIRED)

if(VEZE_SHARED_DEPS)
  find_package(PkgConfig REQUIRED)
  find_package(nlohmann_json REQUIRED)
  find_package(fmt REQUIRED)
  find_package(OpenSSL 3 REQUIRED)
  find_package(CURL REQUIRED)
  find_package(ZLIB REQUIRED)
  find_package(simdjson REQUIRED)
  pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  add_library(veze::re2 INTERFACE IMPORTED)
  target_link_libraries(veze::re2 INTERFACE PkgConfig::RE2)
  add_library(veze::httplib INTERFACE IMPORTED)
  target_link_libraries(veze::httplib INTERFACE PkgConfig::HTTPLIB)
  add_library(veze::fmt INTERFACE IMPORTED)
  target_link_libraries(veze::fmt INTERFACE fmt::fmt)
  return()
endif()

# A prefix that has gone (cache cleared, recipes changed in another
# checkout) is rebuilt or looked up again rather than failing later.
if(NOT VEZE_DEPS_PREFIX OR NOT EXISTS "${VEZE_DEPS_PREFIX}/.stamp")
  if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    set(veze_deps_target windows)
  else()
    set(veze_deps_target native)
  endif()
  message(STATUS "Static dependencies: scripts/deps/build.sh ${veze_deps_target} (a first build takes minutes)")
  execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/deps/build.sh ${veze_deps_target}
    OUTPUT_VARIABLE veze_deps_out RESULT_VARIABLE veze_deps_status OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT veze_deps_status EQUAL 0)
    message(FATAL_ERROR "scripts/deps/build.sh ${veze_deps_target} failed; -DVEZE_SHARED_DEPS=ON builds against Debian's shared libraries instead")
  endif()
  string(REGEX REPLACE "^.*\n" "" veze_deps_out "${veze_deps_out}")
  set(VEZE_DEPS_PREFIX "${veze_deps_out}" CACHE PATH "Static dependency prefix printed by scripts/deps/build.sh (built when empty)" FORCE)
endif()
message(STATUS "Static dependencies from ${VEZE_DEPS_PREFIX}")

# find_package keeps what it found in the cache. When the prefix moves (its
# recipes changed), every result that names another prefix beside it is
# dropped, so that nothing links a stale library.
get_filename_component(veze_deps_cache "${VEZE_DEPS_PREFIX}" DIRECTORY)
get_property(veze_cached_variables DIRECTORY PROPERTY CACHE_VARIABLES)
foreach(variable IN LISTS veze_cached_variables)
  string(FIND "$CACHE{${variable}}" "${veze_deps_cache}/" in_cache)
  string(FIND "$CACHE{${variable}}" "${VEZE_DEPS_PREFIX}" in_prefix)
  if(NOT in_cache EQUAL -1 AND in_prefix EQUAL -1)
    unset(${variable} CACHE)
  endif()
endforeach()

list(PREPEND CMAKE_PREFIX_PATH "${VEZE_DEPS_PREFIX}")
set(OPENSSL_ROOT_DIR "${VEZE_DEPS_PREFIX}")
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(ZLIB_ROOT "${VEZE_DEPS_PREFIX}")
set(ZLIB_USE_STATIC_LIBS TRUE)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED CONFIG NO_DEFAULT_PATH PATHS "${VEZE_DEPS_PREFIX}")
find_package(simdjson REQUIRED CONFIG NO_DEFAULT_PATH PATHS "${VEZE_DEPS_PREFIX}")
find_package(re2 REQUIRED CONFIG NO_DEFAULT_PATH PATHS "${VEZE_DEPS_PREFIX}")

add_library(veze::re2 INTERFACE IMPORTED)
target_link_libraries(veze::re2 INTERFACE re2::re2)
# fmt header-only: the shared libfmt is the one library it would add. A
# cross build finds the header-only libraries' copies in the prefix.
add_library(veze::fmt INTERFACE IMPORTED)
if(CMAKE_CROSSCOMPILING)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json INTERFACE "${VEZE_DEPS_PREFIX}/include")
  target_include_directories(veze::fmt INTERFACE "${VEZE_DEPS_PREFIX}/include")
  target_compile_definitions(veze::fmt INTERFACE FMT_HEADER_ONLY=1)
else()
  find_package(nlohmann_json REQUIRED)
  find_package(fmt REQUIRED)
  target_link_libraries(veze::fmt INTERFACE fmt::fmt-header-only)
endif()
# The single header compiles into whoever includes it, against the prefix's
# OpenSSL: one TLS library per process.
add_library(veze::httplib INTERFACE IMPORTED)
target_include_directories(veze::httplib INTERFACE "${VEZE_DEPS_PREFIX}/include")
target_compile_definitions(veze::httplib INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT CPPHTTPLIB_ZLIB_SUPPORT)
target_link_libraries(veze::httplib INTERFACE OpenSSL::SSL ZLIB::ZLIB Threads::Threads)

# The C++ runtime linked in as well, except where a sanitizer runtime wants
# the shared one: libstdc++'s relocations are most of what the loader still
# does before main.
if(NOT VEZE_SANITIZE AND NOT VEZE_FUZZ)
  add_link_options(-static-libstdc++ -static-libgcc)
  # A position-independent executable has the loader rewrite every pointer
  # in the static libraries' tables at each start (OpenSSL's alone are some
  # 350 KB), a copy-on-write fault per page: that doubled the start-up of
  # every hook. The libraries it loads keep their randomised addresses.
  if(NOT WIN32)
    add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
  endif()
endif()
