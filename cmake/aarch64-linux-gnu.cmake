# Cross build for Linux on aarch64 with Debian's g++-aarch64-linux-gnu; the tests and
# the programs they start run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(DM_CROSS_TRIPLE aarch64-linux-gnu)
set(DM_DEBIAN_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
# Where Debian's libc6:arm64 is installed too (for libsndfile1:arm64 and the
# like), the cross compiler's loader would take that C library, of another
# build, and programs hang; its own, in the folder that -L names, comes first.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64;-L;/usr/aarch64-linux-gnu;-E;LD_LIBRARY_PATH=/lib)
