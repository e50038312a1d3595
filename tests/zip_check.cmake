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
foreach(file bin/DMPACK.exe bin/DMEXPAND.exe README.md DMPACK.txt DMEXPAND.txt examples/ramp.raw)
  if(NOT EXISTS "${root}/${file}")
    message(FATAL_ERROR "${zips} holds no ${file}")
  endif()
endforeach()
# No requests, font changes or overstrikes are left in the text.
string(ASCII 8 backspace)
string(ASCII 27 escape)
foreach(page DMPACK DMEXPAND)
  file(READ "${root}/${page}.txt" text)
  if(NOT text MATCHES "Unable to write output file!" OR text MATCHES "\\.TH|\\\\f|${backspace}|${escape}")
    message(FATAL_ERROR "${page}.txt is not the manual page as plain text")
  endif()
endforeach()

# The worked example, with the bytes that the README gives.
file(READ "${root}/README.md" readme)
set(stream "fd0457")
set(staircase "00010001020304050605040504030201000102030203020302")
foreach(shown "`FD 04 57`" "00 01 00 01 02 03 04 05 06 05 04 05 04 03 02 01 00 01 02 03 02 03 02 03 02")
  string(FIND "${readme}" "${shown}" at)
  if(at LESS 0)
    message(FATAL_ERROR "README.md no longer shows ${shown}")
  endif()
endforeach()
# Into a file, read as bytes: execute_process and file(READ) turn CR LF into
# LF. The size line ends in CR LF there.
execute_process(COMMAND ${EMULATOR} bin/DMPACK.exe examples/ramp.raw ramp.dm WORKING_DIRECTORY "${root}"
                RESULT_VARIABLE status OUTPUT_FILE "${WORK_DIR}/printed")
file(READ "${WORK_DIR}/printed" out HEX)
file(READ "${root}/ramp.dm" bytes HEX)
string(HEX "Size: 25" size_line)
if(NOT status EQUAL 0 OR NOT out STREQUAL "${size_line}0d0a" OR NOT bytes STREQUAL stream)
  message(FATAL_ERROR "DMPACK examples/ramp.raw ramp.dm: status ${status}, printed '${out}', wrote ${bytes}")
endif()
execute_process(COMMAND ${EMULATOR} bin/DMEXPAND.exe ramp.dm ramp.staircase.raw WORKING_DIRECTORY "${root}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out)
file(READ "${root}/ramp.staircase.raw" bytes HEX)
if(NOT status EQUAL 0 OR NOT out STREQUAL "" OR NOT bytes STREQUAL staircase)
  message(FATAL_ERROR "DMEXPAND ramp.dm ramp.staircase.raw: status ${status}, printed '${out}', wrote ${bytes}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
