# Cross build for 32-bit Windows volunteers (BOINC's windows_intelx86) with
# Debian's MinGW-w64 (g++-mingw-w64-i686-posix: the posix-thread compilers,
# whose libstdc++ has std::thread and std::mutex).  With -DAPPVERSION=ON it
# builds the app version's treecensus.exe against the BOINC API built from
# source, linked statically: it imports only Windows' own DLLs and runs under
# 32-bit wine.  The oldest processor is an i686 with x87 floating point.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# MinGW's own printf family, which knows %lld and %zu as C99 has them.
set(CMAKE_CXX_FLAGS_INIT "-march=i686 -mfpmath=387 -D__USE_MINGW_ANSI_STDIO=1")
set(CMAKE_C_FLAGS_INIT "-march=i686 -mfpmath=387")
set(TREECENSUS_MULTIARCH i686-w64-mingw32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
