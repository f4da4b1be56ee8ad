# Header-only libraries for a cross build, copied from Debian's native
# packages (fmt is used header-only there).
kind=copy
system_packages_windows=(nlohmann-json3-dev libcli11-dev libfmt-dev)
copy_windows=(/usr/include/nlohmann:include /usr/include/CLI:include /usr/include/fmt:include)
