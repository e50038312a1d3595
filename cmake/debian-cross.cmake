# What every cross build with one of Debian's cross compilers shares: the
# compilers named by DM_CROSS_TRIPLE, libraries, headers and packages looked
# up only in that target's own tree, and the Debian architecture that its
# packages are for (DM_DEBIAN_ARCHITECTURE), whose multiarch folder is
# DM_MULTIARCH when it is not named by the triple.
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
                      "(dependencies/debian.txt lists what each build needs)")
endif()
# pkg-config reads the target's files, from Debian's multiarch packages
# (libsndfile1-dev:arm64 ...), unless the caller names others.
if(NOT DM_MULTIARCH)
  set(DM_MULTIARCH ${DM_CROSS_TRIPLE})
endif()
if(NOT DEFINED ENV{PKG_CONFIG_LIBDIR})
  set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${DM_MULTIARCH}/pkgconfig:/usr/share/pkgconfig)
endif()
