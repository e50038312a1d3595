# Installs the build into a scratch prefix, runs each installed program and
# checks that its manual page is installed as shipped. EMULATOR, when
# set, is the command that runs a cross build's programs.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(program DMPACK DMEXPAND DMBEST)
  execute_process(COMMAND ${EMULATOR} "${PREFIX}/bin/${program}${SUFFIX}" RESULT_VARIABLE status OUTPUT_VARIABLE out)
  if(NOT status EQUAL 1 OR NOT out STREQUAL "Format is: ${program} <input file> <output file>")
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
