# Cross build for Linux on 64-bit RISC-V with Debian's g++-riscv64-linux-gnu;
# the tests and the programs they start run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(DM_CROSS_TRIPLE riscv64-linux-gnu)
set(DM_DEBIAN_ARCHITECTURE riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-riscv64;-L;/usr/riscv64-linux-gnu)
