# Cross build for Linux on 32-bit ARM (ARMv5, software floating point) with
# Debian's g++-arm-linux-gnueabi; the tests and the programs they start run
# under qemu-user.
# No NEON there: the portable paths. qemu runs them as an ARM926, an ARMv5
# such as armel is built for.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv5tel)
set(DM_CROSS_TRIPLE arm-linux-gnueabi)
set(DM_DEBIAN_ARCHITECTURE armel)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm;-cpu;arm926;-L;/usr/arm-linux-gnueabi)
