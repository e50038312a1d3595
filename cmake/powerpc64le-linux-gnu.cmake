# Cross build for Linux on 64-bit POWER, little-endian, with Debian's
# g++-powerpc64le-linux-gnu; the tests and the programs they start run under
# qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(DM_CROSS_TRIPLE powerpc64le-linux-gnu)
set(DM_DEBIAN_ARCHITECTURE ppc64el)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-ppc64le;-L;/usr/powerpc64le-linux-gnu)
