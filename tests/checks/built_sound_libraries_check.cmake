# The sound libraries built for the target against Debian's own packages.
# The check program is built twice: for the target with those libraries
# (TARGET_PROGRAM, run by EMULATOR, '|' between its words, with TARGET_PATHS
# before each path it is given, as Wine's Z:) and natively against Debian's
# (NATIVE_PROGRAM). For each format, the native one makes a file of SIGNAL
# at 48 kHz; both read it and resample it to 8 kHz as dmenc does; then the
# target's writes the format and the native one reads that back.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# Each format, how the target's samples of Debian's file may differ from
# Debian's, and how Debian's samples of the target's file from those of
# Debian's file. The lossless ones are the same bits. The lossy decoders
# compute the same, but for the last bit of a few samples: their tables of
# cosines come from the target's C library, and on WASI Opus takes its
# portable paths where x86-64 has vector ones. The lossy encoders choose
# from such sums, so that the files differ, though not what they sound like.
set(cases
  "wav|exact|exact"
  "aiff|exact|exact"
  "flac|exact|exact"
  "vorbis|largest:1e-6|ratio:20"
  "opus|largest:1e-6|ratio:20"
  "mp3|largest:1e-6|ratio:20")

set(faults "")
# Runs one of the programs; OUT names the variable that gets what it prints.
function(run out)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE printed ERROR_VARIABLE complaint)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    set(faults "${faults}\n  ${command}: ${status}\n${printed}${complaint}" PARENT_SCOPE)
  endif()
  string(STRIP "${printed}" printed)
  set(${out} "${printed}" PARENT_SCOPE)
endfunction()

# libsoxr patched as for the target, built natively (PATCHED_SOXR_PROGRAM),
# gives Debian's samples, from 44.1 kHz to 8 kHz as dmenc resamples: by
# its portable transforms, which the patches change, and by its vector ones.
set(cd_rate ${WORK_DIR}/debian.44100.wav)
run(made ${NATIVE_PROGRAM} write ${SIGNAL} 44100 wav ${cd_rate})
foreach(vectors 0 1)
  foreach(program NATIVE_PROGRAM PATCHED_SOXR_PROGRAM)
    run(read ${CMAKE_COMMAND} -E env SOXR_USE_SIMD=${vectors} ${${program}} read ${cd_rate} 8000
      ${cd_rate}.${program}.samples)
  endforeach()
  run(compared ${NATIVE_PROGRAM} compare ${cd_rate}.NATIVE_PROGRAM.samples ${cd_rate}.PATCHED_SOXR_PROGRAM.samples
    exact)
  message(STATUS "patched libsoxr, vector transforms ${vectors} (exact): ${compared}")
endforeach()

foreach(case ${cases})
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 format)
  list(GET case 1 read_rule)
  list(GET case 2 write_rule)
  set(debian ${WORK_DIR}/debian.${format})
  set(written ${WORK_DIR}/target.${format})
  run(made ${NATIVE_PROGRAM} write ${SIGNAL} 48000 ${format} ${debian})
  run(debian_read ${NATIVE_PROGRAM} read ${debian} 8000 ${debian}.samples)
  run(target_read ${emulator} ${TARGET_PROGRAM} read ${TARGET_PATHS}${debian} 8000 ${TARGET_PATHS}${debian}.target-samples)
  if(NOT target_read STREQUAL debian_read)
    string(APPEND faults "\n  ${format}: Debian's file reads for the target as '${target_read}' and natively as '${debian_read}'")
  endif()
  run(compared ${NATIVE_PROGRAM} compare ${debian}.samples ${debian}.target-samples ${read_rule})
  message(STATUS "${format} read (${read_rule}): ${compared}")

  run(made ${emulator} ${TARGET_PROGRAM} write ${TARGET_PATHS}${SIGNAL} 48000 ${format} ${TARGET_PATHS}${written})
  run(written_read ${NATIVE_PROGRAM} read ${written} 8000 ${written}.samples)
  if(NOT written_read STREQUAL debian_read)
    string(APPEND faults "\n  ${format}: the target's file reads natively as '${written_read}' and Debian's as '${debian_read}'")
  endif()
  run(compared ${NATIVE_PROGRAM} compare ${debian}.samples ${written}.samples ${write_rule})
  message(STATUS "${format} written (${write_rule}): ${compared}")
endforeach()

if(faults)
  message(FATAL_ERROR "The sound libraries built for the target differ from Debian's:${faults}")
endif()
