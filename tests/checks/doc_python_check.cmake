# Runs the Python example of PAGE with PYTHON on SAMPLES, loading the shared
# library from LIBRARY_DIR, and checks what it prints and the stream it
# writes: DMPACK's size line and bytes.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/doc_block.cmake)
if(NOT PYTHON)
  message(FATAL_ERROR "python3 is not installed (Debian package python3)")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
dm_doc_block("${PAGE}" "${HEADING}" python script)
file(WRITE "${WORK_DIR}/dmpack.py" "${script}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${LIBRARY_DIR}" "${PYTHON}" dmpack.py "${SAMPLES}" ramp.dm
                WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(stream "(none)")
if(EXISTS "${WORK_DIR}/ramp.dm")
  file(READ "${WORK_DIR}/ramp.dm" stream HEX)
endif()
if(NOT status EQUAL 0 OR NOT out STREQUAL "Size: 25\n" OR NOT stream STREQUAL "fd0457")
  message(FATAL_ERROR "python3 dmpack.py ${SAMPLES} ramp.dm: status ${status}, printed '${out}' '${err}', wrote ${stream}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
