# The instruction sets of instruction_sets.h, the one list, and for each
# whether this build makes its paths (DM_<SET>_PATHS, the name the sources
# test too) and with which options its files are built.
file(READ ${CMAKE_CURRENT_LIST_DIR}/instruction_sets.h dm_sets_header)
string(REGEX MATCH "enum class InstructionSet[^{]*{([^}]*)}" dm_sets_header "${dm_sets_header}")
string(REGEX MATCHALL "[a-z0-9_]+" DM_VECTOR_SETS "${CMAKE_MATCH_1}")
list(REMOVE_ITEM DM_VECTOR_SETS portable)

set(dm_x86_64 OFF)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(dm_x86_64 ON)
endif()

# Every x86-64 processor has SSE2: its paths are taken without a check. The
# compiler says whether it builds for one: with -m32 on an x86-64 system it
# builds for 32-bit processors, which may lack it.
set(DM_SSE2_PATHS OFF)
if(dm_x86_64)
  include(CheckCXXSourceCompiles)
  check_cxx_source_compiles("#ifndef __SSE2__
    #error no SSE2
    #endif
    int main() { return 0; }" DM_COMPILER_HAS_SSE2)
  if(DM_COMPILER_HAS_SSE2)
    set(DM_SSE2_PATHS ON)
  endif()
endif()

# AVX2, built on x86-64 and taken only on processors that have it.
set(DM_AVX2_PATHS OFF)
if(dm_x86_64 AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(DM_AVX2_PATHS ON)
  set(dm_avx2_options -mavx2)
endif()

# NEON: every aarch64 processor has it. On 32-bit ARM its paths are built
# where the compiler can (not for soft-float armel) and taken only on
# processors that have it.
set(DM_NEON_PATHS OFF)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(DM_NEON_PATHS ON)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -mfpu=neon)
  check_cxx_source_compiles("#include <arm_neon.h>
    int main() { return vgetq_lane_u8(vdupq_n_u8(0), 0); }" DM_NEON_COMPILES)
  unset(CMAKE_REQUIRED_FLAGS)
  if(DM_NEON_COMPILES)
    set(DM_NEON_PATHS ON)
    set(dm_neon_options -mfpu=neon)
  endif()
endif()

# WebAssembly's 128-bit vectors, which the toolchain enables; javascript/
# also builds a module without these files, for engines that lack them.
set(DM_SIMD128_PATHS OFF)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "wasm32")
  set(DM_SIMD128_PATHS ON)
endif()

foreach(set IN LISTS DM_VECTOR_SETS)
  string(TOUPPER ${set} upper)
  if(NOT DEFINED DM_${upper}_PATHS)
    message(FATAL_ERROR "instruction_sets.h lists ${set}: say here where it is built (DM_${upper}_PATHS)")
  endif()
endforeach()

# Builds <stem>_<set>.cpp, a converter's path of that set, into `target` for
# every set of the list that this build makes, bar those named after EXCEPT,
# and defines DM_<SET>_PATHS on the target for each. The sets built are kept
# in the target's DM_VECTOR_SETS, which the tests compare its table with.
function(dm_add_vector_sources target stem)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" EXCEPT)
  foreach(set IN LISTS DM_VECTOR_SETS)
    string(TOUPPER ${set} upper)
    if(DM_${upper}_PATHS AND NOT set IN_LIST arg_EXCEPT)
      set(source ${stem}_${set}.cpp)
      target_sources(${target} PRIVATE ${source})
      if(dm_${set}_options)
        set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "${dm_${set}_options}")
      endif()
      target_compile_definitions(${target} PRIVATE DM_${upper}_PATHS)
      set_property(TARGET ${target} APPEND PROPERTY DM_VECTOR_SETS ${set})
    endif()
  endforeach()
endfunction()
