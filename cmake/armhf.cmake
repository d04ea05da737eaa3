# Cross build for armhf volunteers with Debian's cross compiler
# (g++-arm-linux-gnueabihf).  Without BOINC (the default; configure with
# -DWITH_TESTS=OFF and build treecensus-testrt / treetrace) the programs are
# linked statically, so that they run under qemu-arm without a target root.
# With -DWITH_BOINC=ON -DAPPVERSION=ON it builds the app version's treecensus
# against Debian's libboinc-app7:armhf (multiarch, in /usr/lib/arm-linux-gnueabihf),
# dynamically; it runs under qemu-arm -L / (the multiarch root).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(TREECENSUS_MULTIARCH arm-linux-gnueabihf)
if(NOT WITH_BOINC)
  set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
