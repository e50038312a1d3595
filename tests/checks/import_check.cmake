# Reads the import table of each program in PROGRAMS with OBJDUMP and fails
# on any DLL that Windows itself does not bring, such as the C++ run time
# (libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll), and on any
# system DLL but the two that every C program loads: shell32 alone would
# double the time a run takes to start under Wine. SOUND_PROGRAMS (dmenc,
# dmdec) may load two more system DLLs, which their sound libraries call:
# advapi32 for libssp's random guard, shlwapi for libmpg123's paths.
cmake_minimum_required(VERSION 3.25)
foreach(program ${PROGRAMS} ${SOUND_PROGRAMS})
  set(system_dlls kernel32.dll msvcrt.dll)
  if(program IN_LIST SOUND_PROGRAMS)
    list(APPEND system_dlls advapi32.dll shlwapi.dll)
  endif()
  execute_process(COMMAND "${OBJDUMP}" -p "${program}" RESULT_VARIABLE result OUTPUT_VARIABLE table)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${program} failed: ${result}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" names "${table}")
  if(NOT names)
    message(FATAL_ERROR "${program}: no import table found")
  endif()
  foreach(entry ${names})
    string(REPLACE "DLL Name: " "" dll "${entry}")
    string(TOLOWER "${dll}" dll)
    if(NOT dll IN_LIST system_dlls)
      message(FATAL_ERROR "${program} needs ${dll}, which Windows does not bring")
    endif()
  endforeach()
endforeach()
