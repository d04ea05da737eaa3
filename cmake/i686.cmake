# Cross build for 32-bit x86 Linux volunteers with Debian's cross compiler
# (g++-i686-linux-gnu; not gcc-multilib, which Debian will not install beside
# the aarch64 and armhf cross compilers).  Without BOINC (the default;
# configure with -DWITH_TESTS=OFF and build treecensus-testrt / treetrace)
# the programs are linked statically.  With -DAPPVERSION=ON it builds the app
# version's treecensus against the BOINC API built from source
# (cmake/boincapi.cmake), statically; it runs on an x86-64 kernel with IA-32
# emulation and under qemu-i386 without a target root.
#
# The oldest processor is a Pentium Pro (i686, x87 floating point, no SSE),
# as Debian's i386 port itself asks; said here so that the compiler's own
# default cannot move it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_C_FLAGS_INIT "-march=i686 -mfpmath=387")
set(CMAKE_CXX_FLAGS_INIT "-march=i686 -mfpmath=387")

set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(TREECENSUS_MULTIARCH i686-linux-gnu)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386)
