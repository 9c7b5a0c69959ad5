# 64-bit ARM Linux with Debian's cross compiler (g++-aarch64-linux-gnu) and the arm64
# libraries installed by multiarch (libpng-dev:arm64, ...). The programs and the tests run
# here under qemu-user, with the arm64 loader and C library from /usr/aarch64-linux-gnu.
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

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)

# pkg-config reads the arm64 package files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
