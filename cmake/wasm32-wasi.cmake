# Build for WebAssembly (wasm32-wasi) with Debian's clang, lld and wasi-libc:
# the programs become .wasm files for any WASI runtime, and javascript/ builds
# the library's modules for the npm package. The tests and the programs they
# start run under Node (javascript/bin/wasi-run.mjs), from a native build of the tests.
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
# CMake has no WASI platform of its own before 3.31: ours is in Platform/.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# Node 16.4 and later, current browsers and every WASI runtime have the
# 128-bit vector instructions; the library's portable module turns them off.
set(CMAKE_C_FLAGS_INIT -msimd128)
set(CMAKE_CXX_FLAGS_INIT -msimd128)
# Names and debugging sections would make up three quarters of each file.
set(CMAKE_EXE_LINKER_FLAGS_INIT -Wl,--strip-all)
set(CMAKE_FIND_ROOT_PATH /usr/include/wasm32-wasi /usr/lib/wasm32-wasi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR node ${CMAKE_CURRENT_LIST_DIR}/../javascript/bin/wasi-run.mjs)
