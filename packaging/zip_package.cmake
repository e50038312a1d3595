# What a Windows user downloads (cpack -G ZIP): the programs, dmenc and dmdec
# among them where the build has them, with the DLLs of their sound
# libraries (installed by sound_libraries/) and those libraries' notice,
# the notices of the mingw-w64 run time that every program carries, the
# README and the pages of docs/, the manual pages as plain text and the
# example that the README works through. The pages are rendered here, with
# groff, as Windows has no man.
find_program(DM_GROFF groff REQUIRED)
foreach(page ${DM_PROGRAMS} ${DM_SOUND_PROGRAMS})
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${page}.txt
    COMMAND ${CMAKE_COMMAND} -E env GROFF_NO_SGR=1
            ${DM_GROFF} -man -Tutf8 -P-cbou ${CMAKE_SOURCE_DIR}/man/${page}.1 > ${CMAKE_BINARY_DIR}/${page}.txt
    DEPENDS man/${page}.1
    VERBATIM)
  list(APPEND dm_text_pages ${CMAKE_BINARY_DIR}/${page}.txt)
endforeach()
add_custom_target(text_pages ALL DEPENDS ${dm_text_pages})
install(FILES README.md LICENSE ${dm_text_pages} DESTINATION .)
# The licences and sources of the sound libraries that dmenc and dmdec load.
if(DM_SOUND_LIBRARIES_NOTICE)
  install(FILES ${DM_SOUND_LIBRARIES_NOTICE} DESTINATION . COMPONENT dmpack-sound-files)
endif()
# Every program carries mingw-w64's start-up code and its winpthreads,
# whose licences ask that their notices go with the programs: Debian's
# account of them.
find_file(DM_MINGW_RUNTIME_COPYRIGHT copyright PATHS /usr/share/doc/mingw-w64-x86-64-dev NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
install(FILES ${DM_MINGW_RUNTIME_COPYRIGHT} DESTINATION . RENAME MINGW-W64_RUNTIME.txt)
# The pages and pictures that the README links to.
file(GLOB dm_doc_files docs/*.md docs/*.png)
install(FILES ${dm_doc_files} DESTINATION docs)
install(FILES dependencies/debian.txt DESTINATION dependencies)
install(FILES examples/ramp.raw DESTINATION examples)
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME dmpack-${PROJECT_VERSION}-windows-x86_64)
include(CPack)
