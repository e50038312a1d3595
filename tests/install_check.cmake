# Installs the build into a scratch prefix and runs both installed programs.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(program DMPACK DMEXPAND)
  execute_process(COMMAND "${PREFIX}/bin/${program}" RESULT_VARIABLE status OUTPUT_VARIABLE out)
  if(NOT status EQUAL 1 OR NOT out STREQUAL "Format is: ${program} <input file> <output file>")
    message(FATAL_ERROR "installed ${program}: status ${status}, printed '${out}'")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
