# Packs the Windows build as a user downloads it, unpacks it into WORK_DIR
# and runs the README's worked example from there, with EMULATOR.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/unpacked")
execute_process(COMMAND "${CPACK}" -G ZIP -B "${WORK_DIR}" WORKING_DIRECTORY "${BUILD_DIR}"
                RESULT_VARIABLE result OUTPUT_QUIET)
file(GLOB zips "${WORK_DIR}/*.zip")
list(LENGTH zips count)
if(NOT result EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack -G ZIP: status ${result}, made '${zips}'")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${zips}" WORKING_DIRECTORY "${WORK_DIR}/unpacked"
                RESULT_VARIABLE result)
file(GLOB root LIST_DIRECTORIES true "${WORK_DIR}/unpacked/*")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${zips}")
endif()
foreach(file bin/DMPACK.exe bin/DMEXPAND.exe bin/DMBEST.exe README.md DMPACK.txt DMEXPAND.txt DMBEST.txt
             examples/ramp.raw)
  if(NOT EXISTS "${root}/${file}")
    message(FATAL_ERROR "${zips} holds no ${file}")
  endif()
endforeach()
# No requests, font changes or overstrikes are left in the text.
string(ASCII 8 backspace)
string(ASCII 27 escape)
foreach(page DMPACK DMEXPAND DMBEST)
  file(READ "${root}/${page}.txt" text)
  if(NOT text MATCHES "Unable to write output file!" OR text MATCHES "\\.TH|\\\\f|${backspace}|${escape}")
    message(FATAL_ERROR "${page}.txt is not the manual page as plain text")
  endif()
endforeach()

# The worked example; the size line ends in CR LF there.
include("${CMAKE_CURRENT_LIST_DIR}/worked_example.cmake")
dm_check_worked_example(README "${root}/README.md" INPUT examples/ramp.raw WORK_DIR "${root}" LINE_END 0d0a
                        DMPACK ${EMULATOR} bin/DMPACK.exe DMEXPAND ${EMULATOR} bin/DMEXPAND.exe
                        DMBEST ${EMULATOR} bin/DMBEST.exe)
file(REMOVE_RECURSE "${WORK_DIR}")
