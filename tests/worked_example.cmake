# The README's worked example, run in WORK_DIR as a user runs it: DMPACK
# prints the size line (ending in LINE_END, in hexadecimal) and writes the
# delta stream, DMEXPAND prints nothing and writes the staircase, each with
# the bytes that README shows. DMPACK and DMEXPAND are command lines, an
# emulator first if any.
function(dm_check_worked_example)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "README;INPUT;WORK_DIR;LINE_END" "DMPACK;DMEXPAND")
  file(READ "${arg_README}" readme)
  set(stream "fd0457")
  set(staircase "00010001020304050605040504030201000102030203020302")
  foreach(shown "`FD 04 57`" "00 01 00 01 02 03 04 05 06 05 04 05 04 03 02 01 00 01 02 03 02 03 02 03 02")
    string(FIND "${readme}" "${shown}" at)
    if(at LESS 0)
      message(FATAL_ERROR "README.md no longer shows ${shown}")
    endif()
  endforeach()
  # Into a file, read as bytes: execute_process and file(READ) turn CR LF
  # into LF.
  execute_process(COMMAND ${arg_DMPACK} "${arg_INPUT}" ramp.dm WORKING_DIRECTORY "${arg_WORK_DIR}"
                  RESULT_VARIABLE status OUTPUT_FILE "${arg_WORK_DIR}/printed")
  file(READ "${arg_WORK_DIR}/printed" out HEX)
  file(READ "${arg_WORK_DIR}/ramp.dm" bytes HEX)
  string(HEX "Size: 25" size_line)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "${size_line}${arg_LINE_END}" OR NOT bytes STREQUAL stream)
    message(FATAL_ERROR "DMPACK ${arg_INPUT} ramp.dm: status ${status}, printed '${out}', wrote ${bytes}")
  endif()
  execute_process(COMMAND ${arg_DMEXPAND} ramp.dm ramp.staircase.raw WORKING_DIRECTORY "${arg_WORK_DIR}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out)
  file(READ "${arg_WORK_DIR}/ramp.staircase.raw" bytes HEX)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "" OR NOT bytes STREQUAL staircase)
    message(FATAL_ERROR "DMEXPAND ramp.dm ramp.staircase.raw: status ${status}, printed '${out}', wrote ${bytes}")
  endif()
endfunction()
