# What every cross build with one of Debian's cross compilers shares: the
# compilers named by DM_CROSS_TRIPLE, libraries, headers and packages looked
# up only in that target's own tree, and the Debian architecture that its
# packages are for (DM_DEBIAN_ARCHITECTURE).
set(CMAKE_C_COMPILER ${DM_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${DM_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${DM_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Without it CMake says only that the compiler is not found; Debian names the
# package after the triple.
find_program(dm_cross_compiler ${DM_CROSS_TRIPLE}-g++ NO_CACHE)
if(NOT dm_cross_compiler)
  message(FATAL_ERROR "${DM_CROSS_TRIPLE}-g++ is not installed: apt-get install g++-${DM_CROSS_TRIPLE} "
                      "(packages/debian.txt lists what each build needs)")
endif()
