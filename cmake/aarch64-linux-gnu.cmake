# Cross-compiling toolchain for Linux on AArch64 (arm64) with Debian's g++-aarch64-linux-gnu. The
# test programs run under qemu-user, which finds the target's loader and C++ runtime in the sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(TILVANE_CROSS_TRIPLE aarch64-linux-gnu)
set(TILVANE_CROSS_SYSROOT /usr/${TILVANE_CROSS_TRIPLE})
set(CMAKE_C_COMPILER ${TILVANE_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TILVANE_CROSS_TRIPLE}-g++)

# Plain char is signed, as on x86-64 and in Apple's arm64 ABI: the host declares A_char (and so
# PF_Boolean) a signed byte, and the host-record checks hold the build to that. Linux on AArch64
# would otherwise make char unsigned.
set(CMAKE_C_FLAGS_INIT "-fsigned-char")
set(CMAKE_CXX_FLAGS_INIT "-fsigned-char")

set(CMAKE_FIND_ROOT_PATH ${TILVANE_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GCC for AArch64 fuses a * b + c into one rounding by default; the project's -ffp-contract=off
# (CMakeLists.txt) applies to this target like every other, and the arm64 tree checks the module's
# code for fused instructions.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${TILVANE_CROSS_SYSROOT})
