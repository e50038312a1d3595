# Cross build for Linux on 32-bit ARM (ARMv7, hardware floating point) with
# Debian's g++-arm-linux-gnueabihf; the tests and the programs they start run
# under qemu-user.
# Debian's armhf does not promise NEON: its paths are built for it and taken
# when the kernel reports it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(DM_CROSS_TRIPLE arm-linux-gnueabihf)
set(DM_DEBIAN_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm;-L;/usr/arm-linux-gnueabihf)
