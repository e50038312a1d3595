# Cross build for Linux on 64-bit MIPS, little-endian, with Debian's
# g++-mips64el-linux-gnuabi64; the tests and the programs they start run under
# qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips64el)
set(DM_CROSS_TRIPLE mips64el-linux-gnuabi64)
set(DM_DEBIAN_ARCHITECTURE mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-mips64el;-L;/usr/mips64el-linux-gnuabi64)
