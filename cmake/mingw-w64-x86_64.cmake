# Cross build for Windows x86-64 with Debian's g++-mingw-w64-x86-64; the
# programs and the tests run under Wine (cmake/wine-run.sh), in a scratch
# prefix inside the build directory.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
find_program(dm_mingw_compiler ${CMAKE_CXX_COMPILER} NO_CACHE)
if(NOT dm_mingw_compiler)
  message(FATAL_ERROR "${CMAKE_CXX_COMPILER} is not installed: apt-get install g++-mingw-w64-x86-64 mingw-w64 "
                      "(dependencies/debian.txt lists what each build needs)")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Every program, the tests included, carries its C++ run time and threads
# library inside: a Windows machine has no libstdc++-6.dll, and Wine finds
# none either.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wine)
