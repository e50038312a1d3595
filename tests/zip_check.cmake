# Packs the Windows build as a user downloads it, unpacks it into WORK_DIR,
# checks what it holds and runs the README's worked example from there, with
# EMULATOR.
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
foreach(file bin/DMPACK.exe bin/DMEXPAND.exe bin/DMBEST.exe bin/dm_quality.exe README.md DMPACK.txt DMEXPAND.txt
        DMBEST.txt dm_quality.txt examples/ramp.raw)
  if(NOT EXISTS "${root}/${file}")
    message(FATAL_ERROR "${zips} holds no ${file}")
  endif()
endforeach()
# Every link of the README leads to a file in the zip.
# Square brackets would keep a CMake list from splitting, so they go first.
file(READ "${root}/README.md" readme)
string(REPLACE "](" "<link>" readme "${readme}")
string(REGEX REPLACE "[][]" "" readme "${readme}")
string(REGEX MATCHALL "<link>[^)#]+" links "${readme}")
foreach(link ${links})
  string(SUBSTRING "${link}" 6 -1 path)
  if(NOT path MATCHES "^[a-z]+:" AND NOT EXISTS "${root}/${path}")
    message(FATAL_ERROR "README.md links to ${path}, which the zip does not hold")
  endif()
endforeach()
# No requests, font changes or overstrikes are left in the text.
string(ASCII 8 backspace)
string(ASCII 27 escape)
foreach(page DMPACK DMEXPAND DMBEST dm_quality)
  file(READ "${root}/${page}.txt" text)
  if(NOT text MATCHES "\nEXIT STATUS\n" OR text MATCHES "\\.TH|\\\\f|${backspace}|${escape}")
    message(FATAL_ERROR "${page}.txt is not the manual page as plain text")
  endif()
endforeach()

# The worked example; the size line ends in CR LF there.
include("${CMAKE_CURRENT_LIST_DIR}/worked_example.cmake")
dm_check_worked_example(README "${root}/README.md" INPUT examples/ramp.raw WORK_DIR "${root}" LINE_END 0d0a
                        DMPACK ${EMULATOR} bin/DMPACK.exe DMEXPAND ${EMULATOR} bin/DMEXPAND.exe
                        DMBEST ${EMULATOR} bin/DMBEST.exe)
file(REMOVE_RECURSE "${WORK_DIR}")
