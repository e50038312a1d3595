# Builds tests/consumer against the library installed in PREFIX, finding it
# as FIND says (package or pkg-config), runs it on SAMPLES through EMULATOR
# and checks what it prints, the bytes it writes and that it loads the shared
# library. The build's own compiler, flags and toolchain file are used, so
# that a cross build's consumer is one for the same target. Found as a
# package, with CONVERT, the build also converts SAMPLES with the package's
# programs, dmenc and dmdec too with SOUND_FILES, and the results are
# checked.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/worked_example.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")

set(configure_options -G "${GENERATOR}" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_COMPILER=${C_COMPILER}"
    "-DCMAKE_C_FLAGS=${C_FLAGS}" -DDM_FIND=${FIND})
if(C_FLAGS MATCHES "-fsanitize")
  # The sanitized library's C++ checks need the sanitizers' C++ run time and
  # libstdc++, which clang links into a C program only when asked.
  list(APPEND configure_options "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize-link-c++-runtime -lstdc++")
endif()
if(GENERATOR MATCHES "Ninja|Makefiles")
  list(APPEND configure_options "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
endif()
if(TOOLCHAIN)
  list(APPEND configure_options "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}")
endif()
if(FIND STREQUAL "pkg-config")
  # The prefix's dmcodec.pc, and no other.
  set(ENV{PKG_CONFIG_LIBDIR} "${PREFIX}/${LIBDIR}/pkgconfig")
  unset(ENV{PKG_CONFIG_PATH})
endif()
list(APPEND configure_options "-DCMAKE_PREFIX_PATH=${PREFIX}")
set(convert OFF)
if(FIND STREQUAL "package" AND CONVERT)
  set(convert ON)
  list(APPEND configure_options "-DDM_SAMPLES=${SAMPLES}" "-DDM_SOUND_FILES=${SOUND_FILES}")
endif()
if(TOOLCHAIN)
  # A cross build looks for the target's files only under the target's root
  # and the prefix they are staged in; as the consumer would be installed
  # there too, its run path names the prefix.
  list(APPEND configure_options "-DCMAKE_STAGING_PREFIX=${PREFIX}" "-DCMAKE_INSTALL_PREFIX=${PREFIX}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}" ${configure_options}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring the consumer (${FIND}) failed:\n${out}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${WORK_DIR}" RESULT_VARIABLE result OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building the consumer (${FIND}) failed:\n${out}")
endif()

if(convert)
  file(READ "${WORK_DIR}/converted.dm" stream HEX)
  file(READ "${WORK_DIR}/converted.staircase.raw" staircase HEX)
  if(NOT stream STREQUAL "fd0457" OR NOT staircase STREQUAL DM_RAMP_STAIRCASE)
    message(FATAL_ERROR "the consumer's DMPACK and DMEXPAND wrote the stream ${stream} and the staircase ${staircase}")
  endif()
  if(SOUND_FILES)
    dm_check_staircase_wav("${WORK_DIR}/converted.staircase.wav")
    file(READ "${WORK_DIR}/converted.again.dm" again HEX)
    file(READ "${WORK_DIR}/converted.repacked.dm" repacked HEX)
    string(LENGTH "${again}" length)
    if(NOT again STREQUAL repacked OR NOT length EQUAL 6)
      message(FATAL_ERROR "the consumer's dmenc wrote ${again} from dmdec's WAV, DMPACK ${repacked} from the staircase")
    endif()
  endif()
endif()

set(program "${WORK_DIR}/round_trip${SUFFIX}")
set(run ${EMULATOR})
if(SYSTEM STREQUAL "Windows" AND FIND STREQUAL "pkg-config")
  # pkg-config names no DLL to copy: the prefix's bin goes on Wine's PATH.
  set(run "${CMAKE_COMMAND}" -E env "WINEPATH=Z:${PREFIX}/bin" ${EMULATOR})
endif()
execute_process(COMMAND ${run} "${program}" "${SAMPLES}" "${WORK_DIR}/ramp.dm" "${WORK_DIR}/ramp.staircase.raw"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REPLACE "\r" "" out "${out}")
if(NOT status EQUAL 0 OR NOT out STREQUAL "dmcodec 1.4.0: 25 samples, 3 stream bytes, 25 levels\n")
  message(FATAL_ERROR "round_trip (${FIND}): status ${status}, printed '${out}' '${err}'")
endif()
file(READ "${WORK_DIR}/ramp.dm" stream HEX)
file(READ "${WORK_DIR}/ramp.staircase.raw" staircase HEX)
if(NOT stream STREQUAL "fd0457" OR NOT staircase STREQUAL DM_RAMP_STAIRCASE)
  message(FATAL_ERROR "round_trip (${FIND}) wrote the stream ${stream} and the staircase ${staircase}")
endif()

# Loaded, not copied in: the static library lies beside the shared one.
if(SYSTEM STREQUAL "Windows")
  execute_process(COMMAND "${OBJDUMP}" -p "${program}" OUTPUT_VARIABLE table)
  set(needed "DLL Name: libdmcodec-1.dll")
else()
  execute_process(COMMAND "${READELF}" -d "${program}" OUTPUT_VARIABLE table)
  set(needed "(NEEDED)[^\n]*[[]libdmcodec.so.1[]]")
endif()
if(NOT table MATCHES "${needed}")
  message(FATAL_ERROR "round_trip (${FIND}) does not load the shared library:\n${table}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
