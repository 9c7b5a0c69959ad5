# 64-bit ARM Linux with Debian's cross compiler (g++-aarch64-linux-gnu) and the arm64
# libraries installed by multiarch (libpng-dev:arm64, ...). The programs and the tests run
# here under qemu-user, with the arm64 loader and C library of those multiarch packages
# (libc6:arm64), as on an arm64 Debian machine.
#   cmake -S . -B build/cross-aarch64 \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
# (scripts/cross.sh aarch64 does that, builds and runs the tests).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The cross compiler's own folder, then the multiarch folders of /usr: headers that are the
# same on every processor (CLI11, nlohmann's JSON) are found in /usr/include, the arm64
# libraries in /usr/lib/aarch64-linux-gnu, and no amd64 library is ever linked.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /usr)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The loader and the C library come from one build of the C library, that of libc6:arm64
# in /lib/aarch64-linux-gnu, which the arm64 libraries above need anyway. With the cross
# compiler's folder as qemu's prefix (-L /usr/aarch64-linux-gnu) the loader would be that
# folder's and the C library libc6:arm64's (the loader looks for it in
# /lib/aarch64-linux-gnu, which that folder lacks): two builds whose private data differ
# (libc6-arm64-cross 2.36-8cross1, libc6:arm64 2.36-9+deb12u15), so that starting a thread
# or forking walked the list of cached thread stacks at the wrong place and never returned.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)

# pkg-config reads the arm64 package files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
