# Cross build for aarch64 volunteers with Debian's cross compiler
# (g++-aarch64-linux-gnu).  Without BOINC (the default; configure with
# -DWITH_TESTS=OFF and build treecensus-testrt / treetrace) the programs are
# linked statically, so that they run under qemu-aarch64 without a target root.
# With -DAPPVERSION=ON it builds the app version's treecensus against the
# BOINC API built from source (cmake/boincapi.cmake), statically; it runs
# under qemu-aarch64 without a target root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(TREECENSUS_MULTIARCH aarch64-linux-gnu)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
