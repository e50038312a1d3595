# Writes to OUTPUT what sox writes of a half-second tone in TYPE to a pipe,
# where it cannot go back to fill in its header:
#   cmake -DSOX=sox -DTYPE=wav -DOUTPUT=file -P piped_by_sox.cmake
execute_process(COMMAND ${SOX} -n -r 8000 -b 16 -c 1 -t ${TYPE} - synth 0.5 sine 440 COMMAND cat
                OUTPUT_FILE ${OUTPUT} RESULTS_VARIABLE statuses)
if(NOT statuses STREQUAL "0;0")
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "sox (Debian package sox) did not write ${TYPE} to a pipe: ${statuses}")
endif()
