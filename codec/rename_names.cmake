# Run when building for MIPS, whose PIC calls (CALL16) reach global symbols
# only, so that making the C++ names of namespace dm in OBJECT local would
# break them: they are renamed instead, with a prefix that no C or C++ name
# can have. NM and OBJCOPY are the target's tools.
execute_process(COMMAND "${NM}" -g --defined-only "${OBJECT}" OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(renames "")
foreach(line ${lines})
  if(line MATCHES " (_ZN2dm[^ ]*)$")
    string(APPEND renames "${CMAKE_MATCH_1} dmcodec.internal.${CMAKE_MATCH_1}\n")
  endif()
endforeach()
file(WRITE "${OBJECT}.renames" "${renames}")
execute_process(COMMAND "${OBJCOPY}" "--redefine-syms=${OBJECT}.renames" "${OBJECT}" COMMAND_ERROR_IS_FATAL ANY)
