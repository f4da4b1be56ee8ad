# zlib: Debian's own static archive, copied so that the prefix holds only .a
# files and nothing can resolve to a shared libz.
kind=copy
system_packages_native=(zlib1g-dev)
copy_native=(/usr/include/zlib.h:include /usr/include/zconf.h:include /usr/lib/x86_64-linux-gnu/libz.a:lib)
system_packages_windows=(libz-mingw-w64-dev)
copy_windows=(/usr/x86_64-w64-mingw32/include/zlib.h:include /usr/x86_64-w64-mingw32/include/zconf.h:include
  /usr/x86_64-w64-mingw32/lib/libz.a:lib)
