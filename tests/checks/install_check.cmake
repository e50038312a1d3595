# Installs the build into a scratch prefix, runs each of the installed
# PROGRAMS and SOUND_PROGRAMS and checks that their manual pages are installed as shipped.
# EMULATOR, when set, is the command that runs a cross build's programs.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
# Each program, run without arguments, says how to run it: the converters on
# standard output, dm_quality on standard error, with a line break.
set(DMPACK_usage "Format is: DMPACK <input file> <output file>")
set(DMEXPAND_usage "Format is: DMEXPAND <input file> <output file>")
set(DMBEST_usage "Format is: DMBEST <input file> <output file>")
set(dm_quality_usage "Usage: dm_quality <sample file> <staircase file>")
# dmenc and dmdec (SOUND_PROGRAMS), on standard error with status 2.
foreach(program ${SOUND_PROGRAMS})
  set(${program}_usage "Usage: ${program} [OPTION]... -r HZ FILE...\nTry '${program} --help' for more information.")
  set(${program}_status 2)
endforeach()
foreach(program ${PROGRAMS} ${SOUND_PROGRAMS})
  if(NOT DEFINED ${program}_status)
    set(${program}_status 1)
  endif()
  execute_process(COMMAND ${EMULATOR} "${PREFIX}/bin/${program}${SUFFIX}" RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  string(REGEX REPLACE "\r?\n$" "" out "${out}")
  if(NOT status EQUAL ${program}_status OR NOT out STREQUAL ${program}_usage)
    message(FATAL_ERROR "installed ${program}: status ${status}, printed '${out}'")
  endif()
  set(page "${PREFIX}/${MANDIR}/man1/${program}.1")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${page}" "${SOURCE_DIR}/man/${program}.1"
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "manual page ${page} is missing or differs from man/${program}.1")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
