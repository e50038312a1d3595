# Reads the import table of each program in PROGRAMS with OBJDUMP and fails
# on any DLL that Windows itself does not bring, such as the C++ run time
# (libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll), and on any
# system DLL but the two that every C program loads: shell32 alone would
# double the time a run takes to start under Wine. SOUND_PROGRAMS (dmenc,
# dmdec) load SOUND_DLLS, the sound libraries under the LGPL, from beside
# them, and only those: each must be reached from their import tables and
# lie beside them, and loads no other DLL but one of them or of the system's,
# where advapi32 (libssp's random guard) and shlwapi (libmpg123's paths)
# join the two.
cmake_minimum_required(VERSION 3.25)

# The DLLs that FILE imports, in lower case.
function(dm_imports file out)
  execute_process(COMMAND "${OBJDUMP}" -p "${file}" RESULT_VARIABLE result OUTPUT_VARIABLE table)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${file} failed: ${result}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" names "${table}")
  if(NOT names)
    message(FATAL_ERROR "${file}: no import table found")
  endif()
  list(TRANSFORM names REPLACE "DLL Name: " "")
  list(TRANSFORM names TOLOWER)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

list(TRANSFORM SOUND_DLLS TOLOWER)
foreach(program ${PROGRAMS} ${SOUND_PROGRAMS})
  set(loaded "")
  if(program IN_LIST SOUND_PROGRAMS)
    set(loaded ${SOUND_DLLS})
  endif()
  dm_imports("${program}" wanted)
  set(reached "")
  set(from "${program}")
  while(wanted)
    list(POP_FRONT wanted entry)
    if(entry MATCHES "^from (.+)$")
      set(from "${CMAKE_MATCH_1}")
      continue()
    endif()
    # The sound libraries call two more of the system than the programs.
    set(system_dlls kernel32.dll msvcrt.dll)
    if(NOT from STREQUAL program)
      list(APPEND system_dlls advapi32.dll shlwapi.dll)
    endif()
    if(entry IN_LIST system_dlls OR entry IN_LIST reached)
      continue()
    endif()
    if(NOT entry IN_LIST loaded)
      message(FATAL_ERROR "${from} needs ${entry}, which Windows does not bring")
    endif()
    cmake_path(REPLACE_FILENAME program ${entry} OUTPUT_VARIABLE beside)
    if(NOT EXISTS "${beside}")
      message(FATAL_ERROR "${from} needs ${entry}, which is not beside ${program}")
    endif()
    list(APPEND reached ${entry})
    dm_imports("${beside}" more)
    list(APPEND wanted "from ${beside}" ${more})
  endwhile()
  foreach(dll ${loaded})
    if(NOT dll IN_LIST reached)
      message(FATAL_ERROR "${program} does not load ${dll}: its library is linked in, or missing")
    endif()
  endforeach()
endforeach()
