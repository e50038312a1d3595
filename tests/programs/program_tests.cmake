# The tests that run the built programs: their behaviour, their manual pages
# and examples, what they link against and each of their failing calls.

if(WIN32)
  set(runner support/program_runner_windows.cpp)
else()
  set(runner support/program_runner.cpp)
endif()
add_library(dm_test_support STATIC support/test_files.cpp ${runner})
target_link_libraries(dm_test_support PUBLIC dm_test_buffers dm_tested_system)
# Every program's file, for the checks that look at all of them.
list(TRANSFORM DM_PROGRAMS REPLACE "(.+)" "$<TARGET_FILE:\\1>" OUTPUT_VARIABLE program_files)

# A cross build's tests start the programs through the emulator that runs the
# tests themselves. Elsewhere the emulator, if any, is the valgrind preset's,
# which follows the children by itself.
set(program_emulator "")
if(CMAKE_CROSSCOMPILING)
  set(program_emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()
# Another build's programs, with the command that runs them, for the program
# tests to run instead of this build's (the WebAssembly build's, under Node).
set(DM_TESTED_PROGRAMS_DIR "" CACHE PATH "A folder of DMPACK, DMEXPAND, DMBEST, dmenc and dmdec for the program tests, instead of this build's")
set(DM_TESTED_SUFFIX "" CACHE STRING "The file name suffix of the programs in DM_TESTED_PROGRAMS_DIR")
set(DM_TESTED_EMULATOR "" CACHE STRING "What runs the programs in DM_TESTED_PROGRAMS_DIR")
set(DM_TESTED_SYSTEM "" CACHE STRING "The system the programs in DM_TESTED_PROGRAMS_DIR are built for")
foreach(program DMPACK DMEXPAND DMBEST dmenc dmdec)
  if(DM_TESTED_PROGRAMS_DIR)
    set(tested_${program} ${DM_TESTED_PROGRAMS_DIR}/${program}${DM_TESTED_SUFFIX})
  else()
    set(tested_${program} $<TARGET_FILE:${program}>)
  endif()
endforeach()
if(DM_TESTED_PROGRAMS_DIR)
  set(program_emulator ${DM_TESTED_EMULATOR})
endif()
list(TRANSFORM program_emulator PREPEND "\"" OUTPUT_VARIABLE quoted_emulator)
list(TRANSFORM quoted_emulator APPEND "\"")
list(JOIN quoted_emulator "," quoted_emulator)
target_compile_definitions(dm_test_support PRIVATE "PROGRAM_EMULATOR={${quoted_emulator}}")

# A test program that runs the built programs, found through the paths it is
# given; further arguments are its extra compile definitions.
function(dm_program_test name timeout labels)
  add_executable(${name} programs/${name}.cpp)
  target_link_libraries(${name} PRIVATE dm_test_support GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    DMPACK_PATH="${tested_DMPACK}" DMEXPAND_PATH="${tested_DMEXPAND}" DMBEST_PATH="${tested_DMBEST}" ${ARGN})
  add_dependencies(${name} DMPACK DMEXPAND DMBEST)
  set(properties TIMEOUT ${timeout})
  if(labels)
    list(APPEND properties LABELS ${labels})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT ${discovery_timeout} PROPERTIES ${properties})
endfunction()

# Under Node, a script loaded ahead of the launcher cuts an input short
# right before the WASI program's first read of it.
dm_program_test(program_test 120 "" SHRINK_HOOK_PATH="${CMAKE_CURRENT_SOURCE_DIR}/support/shrink_on_first_read.cjs")
# Both need Linux programs (groff, sox); what they check of the documents
# holds for every build.
if(NOT WIN32)
  # Renders the manual pages with groff and provokes every message they list.
  dm_program_test(man_page_test 120 "" MAN_DIR="${PROJECT_SOURCE_DIR}/man" DM_QUALITY_PATH="$<TARGET_FILE:dm_quality>"
    DM_PROJECT_VERSION="${PROJECT_VERSION}" $<$<BOOL:${DM_SOUND_PROGRAMS}>:SOUND_PAGES>)
  add_dependencies(man_page_test dm_quality)
  # Runs the README's lines from audio and back, with dmenc and dmdec where
  # the build has them and by hand with sox, and the audio guide's on a
  # sentence the repo ships; under valgrind the recipe's runs take most of a
  # minute.
  set(sound_programs "")
  if(DM_SOUND_PROGRAMS)
    set(sound_programs DMENC_PATH="$<TARGET_FILE:dmenc>" DMDEC_PATH="$<TARGET_FILE:dmdec>")
  endif()
  dm_program_test(audio_example_test 300 "" README_PATH="${PROJECT_SOURCE_DIR}/README.md"
    GUIDE_PATH="${PROJECT_SOURCE_DIR}/docs/audio_guide.md" SENTENCE_PATH="${CMAKE_CURRENT_SOURCE_DIR}/data/sentence.wav"
    DM_QUALITY_PATH="$<TARGET_FILE:dm_quality>" ${sound_programs})
  add_dependencies(audio_example_test dm_quality ${DM_SOUND_PROGRAMS})
endif()

# dmenc and dmdec, where the build has them, and what they write read back
# through libsndfile as players that use it read it.
if(DM_SOUND_PROGRAMS)
  add_executable(sound_levels support/sound_levels.cpp)
  target_link_libraries(sound_levels PRIVATE dm_sound_files)
  # What sox writes to a pipe, made here on the build machine, since the
  # tests may run where sox does not (under Wine).
  find_program(DM_SOX sox REQUIRED)
  foreach(type wav aiff)
    set(piped_${type} ${CMAKE_CURRENT_BINARY_DIR}/piped-by-sox.${type})
    add_custom_command(OUTPUT ${piped_${type}}
      COMMAND ${CMAKE_COMMAND} -DSOX=${DM_SOX} -DTYPE=${type} -DOUTPUT=${piped_${type}}
              -P ${CMAKE_CURRENT_SOURCE_DIR}/support/piped_by_sox.cmake
      DEPENDS support/piped_by_sox.cmake
      VERBATIM)
  endforeach()
  add_custom_target(piped_by_sox DEPENDS ${piped_wav} ${piped_aiff})
  # sound_levels is this build's, run as its programs are unless those are another build's.
  if(DM_TESTED_PROGRAMS_DIR)
    set(sound_levels_by_host 1)
  else()
    set(sound_levels_by_host 0)
  endif()
  dm_program_test(sound_files_test 120 "" DMENC_PATH="${tested_dmenc}" DMDEC_PATH="${tested_dmdec}"
    SOUND_LEVELS_PATH="$<TARGET_FILE:sound_levels>" SOUND_LEVELS_BY_HOST=${sound_levels_by_host}
    SENTENCE_PATH="${CMAKE_CURRENT_SOURCE_DIR}/data/sentence.wav"
    EFFECTS_OGG_PATH="${CMAKE_CURRENT_SOURCE_DIR}/data/effects.ogg"
    SOX_PIPED_WAV_PATH="${piped_wav}" SOX_PIPED_AIFF_PATH="${piped_aiff}")
  add_dependencies(sound_files_test ${DM_SOUND_PROGRAMS} sound_levels piped_by_sox)
endif()

# Inputs past 2 GiB: seconds each, kept out of the quick suite by their label.
dm_program_test(large_file_test 900 large)

# The audio guide's quality report.
dm_program_test(quality_tool_test 120 "" DM_QUALITY_PATH="$<TARGET_FILE:dm_quality>"
  DM_PROJECT_VERSION="${PROJECT_VERSION}")
add_dependencies(quality_tool_test dm_quality)

# Only a static link promises this; the sanitizer and valgrind builds link
# the programs against shared libraries on purpose.
if(DM_STATIC_PROGRAMS AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_test(NAME ProgramsNeedNoSharedLibraryButLibc
    COMMAND ${CMAKE_COMMAND} -DREADELF=${CMAKE_READELF} "-DPROGRAMS=${program_files}"
            -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/linked_libraries_check.cmake)
endif()

if(WIN32)
  # A Windows machine has only its own DLLs: the programs must need no other,
  # but dmenc and dmdec the DLLs of the sound libraries under the LGPL, which
  # a user may replace, beside them; the others are inside libsndfile's.
  list(TRANSFORM DM_SOUND_PROGRAMS REPLACE "(.+)" "$<TARGET_FILE:\\1>" OUTPUT_VARIABLE sound_program_files)
  add_test(NAME ProgramsNeedNoDllButTheSystemsAndTheLgplSoundLibraries
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} "-DPROGRAMS=${program_files}"
            "-DSOUND_PROGRAMS=${sound_program_files}"
            "-DSOUND_DLLS=libsndfile-1.dll;libsoxr.dll;libmpg123.dll;libmp3lame-0.dll"
            -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/import_check.cmake)
endif()

# Test copies of the programs whose calls that can fail go through stand-ins,
# so that a test can make any one of them fail. The names are glibc's.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(wrapped_calls fopen64 fstat64 stat64 fseeko64 ftello64 fread ferror fwrite fclose fflush open64 dup2
      mmap64 munmap madvise sigaction malloc realloc aligned_alloc)
  set(stand_ins support/injected_faults.cpp support/fault_plan.cpp)
  set(fault_rows programs/fault_rows_posix.cpp)
  # Linked dynamically whatever DM_STATIC_PROGRAMS says: against a static libc,
  # --wrap would also reroute libc's own calls of these functions.
elseif(WIN32)
  # A call into a DLL goes through its import pointer, __imp_<name>.
  set(wrapped_calls fread ferror fwrite fclose fflush malloc realloc __imp__wfopen __imp__fseeki64 __imp__ftelli64
      __imp__wopen __imp__dup2 __imp_GetFileType __imp_CreateFileW __imp_CreateFileMappingW __imp_MapViewOfFile
      __imp_UnmapViewOfFile __imp_AddVectoredExceptionHandler __imp_GetCommandLineW)
  set(stand_ins support/injected_faults_windows.cpp support/fault_plan.cpp)
  set(fault_rows programs/fault_rows_windows.cpp)
endif()
if(stand_ins)
  list(TRANSFORM wrapped_calls PREPEND "LINKER:--wrap=" OUTPUT_VARIABLE wrap_options)
  function(dm_program_with_faults name main converter)
    add_executable(${name} ${main} ${stand_ins})
    target_link_libraries(${name} PRIVATE ${converter} dm_frame)
    target_link_options(${name} PRIVATE ${wrap_options})
  endfunction()
  dm_program_with_faults(DMPACK_with_faults ${PROJECT_SOURCE_DIR}/encoder/dmpack_main.cpp dm_codec_internals)
  dm_program_with_faults(DMEXPAND_with_faults ${PROJECT_SOURCE_DIR}/decoder/dmexpand_main.cpp dm_codec_internals)
  dm_program_with_faults(DMBEST_with_faults ${PROJECT_SOURCE_DIR}/best_encoder/dmbest_main.cpp dm_codec_internals)
  dm_program_test(fault_injection_test 120 ""
    DMPACK_WITH_FAULTS_PATH="$<TARGET_FILE:DMPACK_with_faults>"
    DMEXPAND_WITH_FAULTS_PATH="$<TARGET_FILE:DMEXPAND_with_faults>"
    DMBEST_WITH_FAULTS_PATH="$<TARGET_FILE:DMBEST_with_faults>")
  target_sources(fault_injection_test PRIVATE ${fault_rows})
  add_dependencies(fault_injection_test DMPACK_with_faults DMEXPAND_with_faults DMBEST_with_faults)
endif()
