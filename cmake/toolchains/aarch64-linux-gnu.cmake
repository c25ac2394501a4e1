# Cross build for 64-bit ARM boards (Raspberry Pi 4 and 5, industrial arm64 boxes) on a Debian machine
# with crossbuild-essential-arm64 and the :arm64 development packages (scripts/install-deps --arch arm64).
# Qt's host tools (moc and the rest) come from the machine's own Qt under QT_HOST_PATH; the libraries
# from the arm64 multiarch folders. Tests run through user-mode QEMU.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Headers and libraries of the target only; programs (groff, gzip, python3, ...) of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_PREFIX_PATH /usr/lib/aarch64-linux-gnu/cmake)

set(QT_HOST_PATH /usr CACHE PATH "Where the build machine's Qt host tools are")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "The build machine's Qt CMake files")

# ctest runs each test program through user-mode QEMU by name; the arm64 loader and libraries are the
# multiarch ones (libc6:arm64 and the rest), where QEMU finds them without a prefix. Children that a test
# starts need the kernel to know QEMU as their interpreter (binfmt_misc; scripts/install-deps --arch arm64).
find_program(WAVEPOST_QEMU_AARCH64 qemu-aarch64-static)
if(WAVEPOST_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WAVEPOST_QEMU_AARCH64})
endif()
