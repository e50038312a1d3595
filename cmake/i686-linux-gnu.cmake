# Build for 32-bit x86 Linux with Debian's g++-i686-linux-gnu; an x86-64
# kernel runs the result directly, so there is no emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(DM_CROSS_TRIPLE i686-linux-gnu)
set(DM_DEBIAN_ARCHITECTURE i386)
set(DM_MULTIARCH i386-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
