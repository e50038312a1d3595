# The staircase of the worked example's stream, in hexadecimal.
set(DM_RAMP_STAIRCASE "00010001020304050605040504030201000102030203020302")

# Runs a program that prints the size line and writes a delta stream, as
# `command input stream_file` in work_dir, and fails unless it prints
# "Size: 25" ending in line_end and writes `expected` (all in hexadecimal).
function(dm_check_packed_example command input stream_file expected work_dir line_end)
  # Into a file, read as bytes: execute_process and file(READ) turn CR LF
  # into LF.
  execute_process(COMMAND ${command} "${input}" ${stream_file} WORKING_DIRECTORY "${work_dir}"
                  RESULT_VARIABLE status OUTPUT_FILE "${work_dir}/printed")
  file(READ "${work_dir}/printed" out HEX)
  file(READ "${work_dir}/${stream_file}" bytes HEX)
  string(HEX "Size: 25" size_line)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "${size_line}${line_end}" OR NOT bytes STREQUAL expected)
    message(FATAL_ERROR "${command} ${input} ${stream_file}: status ${status}, printed '${out}', wrote ${bytes}")
  endif()
endfunction()

# The README's worked example, run in WORK_DIR as a user runs it: DMPACK
# prints the size line (ending in LINE_END, in hexadecimal) and writes the
# delta stream, DMEXPAND prints nothing and writes the staircase, DMBEST
# prints the size line and writes its own stream, each with the bytes that
# README shows. DMPACK, DMEXPAND and DMBEST are command lines, an emulator
# first if any.
function(dm_check_worked_example)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "README;INPUT;WORK_DIR;LINE_END" "DMPACK;DMEXPAND;DMBEST")
  file(READ "${arg_README}" readme)
  foreach(shown "`FD 04 57`" "`7F 80 AF`" "00 01 00 01 02 03 04 05 06 05 04 05 04 03 02 01 00 01 02 03 02 03 02 03 02")
    string(FIND "${readme}" "${shown}" at)
    if(at LESS 0)
      message(FATAL_ERROR "README.md no longer shows ${shown}")
    endif()
  endforeach()
  dm_check_packed_example("${arg_DMPACK}" "${arg_INPUT}" ramp.dm fd0457 "${arg_WORK_DIR}" "${arg_LINE_END}")
  execute_process(COMMAND ${arg_DMEXPAND} ramp.dm ramp.staircase.raw WORKING_DIRECTORY "${arg_WORK_DIR}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out)
  file(READ "${arg_WORK_DIR}/ramp.staircase.raw" bytes HEX)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "" OR NOT bytes STREQUAL DM_RAMP_STAIRCASE)
    message(FATAL_ERROR "DMEXPAND ramp.dm ramp.staircase.raw: status ${status}, printed '${out}', wrote ${bytes}")
  endif()
  dm_check_packed_example("${arg_DMBEST}" "${arg_INPUT}" ramp.best.dm 7f80af "${arg_WORK_DIR}" "${arg_LINE_END}")
endfunction()

# Fails unless the WAV file at path holds the worked example's staircase as
# its data, unsigned 8-bit samples (each level plus 128), as dmdec writes it.
function(dm_check_staircase_wav path)
  file(READ "${path}" wav HEX)
  # The data chunk, of 25 bytes.
  set(staircase 80818081828384858685848584838281808182838283828382)
  string(FIND "${wav}" "6461746119000000${staircase}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${path} does not hold the staircase: ${wav}")
  endif()
endfunction()
