# Fails when a program needs a shared library other than the C library:
# loading and relocating one costs more than converting a small file.
#   cmake -DREADELF=... -DPROGRAMS="a;b" -P linked_libraries_check.cmake
foreach(program ${PROGRAMS})
  execute_process(COMMAND "${READELF}" -d "${program}" RESULT_VARIABLE result OUTPUT_VARIABLE dynamic
                  ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${READELF} -d ${program} failed: ${errors}")
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]]*\\]" needed "${dynamic}")
  foreach(entry ${needed})
    string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" library "${entry}")
    if(NOT library MATCHES "^libc\\.so")
      message(FATAL_ERROR "${program} needs ${library}")
    endif()
  endforeach()
  list(LENGTH needed count)
  message(STATUS "${program}: ${count} shared libraries needed")
endforeach()
