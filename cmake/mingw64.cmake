# Cross build for Windows x86-64 volunteers with Debian's MinGW-w64
# (g++-mingw-w64-x86-64-posix: the posix-thread compilers, whose libstdc++
# has std::thread and std::mutex).  With -DAPPVERSION=ON it builds the app
# version's treecensus.exe against the BOINC API built from source, linked
# statically: it imports only Windows' own DLLs and runs under wine64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# MinGW's own printf family, which knows %lld and %zu as C99 has them
# (libstdc++ asks for it too; said here so that no include order matters).
set(CMAKE_CXX_FLAGS_INIT -D__USE_MINGW_ANSI_STDIO=1)
set(TREECENSUS_MULTIARCH x86_64-w64-mingw32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
