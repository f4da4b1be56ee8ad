# RE2 2022-06-01 (needs no abseil). Debian's +dfsg tarball drops the
# generated Unicode and Perl class tables; they are regenerated from the
# unicode-data package.
kind=cmake
source_package=re2
system_packages=(unicode-data python3-six)
cmake_flags=(-DRE2_BUILD_TESTING=OFF)
prepare() {
  perl re2/make_perl_groups.pl >re2/perl_groups.cc
  python3 re2/make_unicode_casefold.py >re2/unicode_casefold.cc
  python3 re2/make_unicode_groups.py >re2/unicode_groups.cc
}
