# What users install and build against: the install and the README's quick
# start, the Windows zip, the Debian packages, and the library as its users
# have it. The tests that run programs start them through program_emulator,
# of programs/program_tests.cmake.

add_test(NAME InstallPutsProgramsInBinAndPagesInMan1
  COMMAND ${CMAKE_COMMAND} "-DEMULATOR=${program_emulator}" "-DPROGRAMS=${DM_PROGRAMS}"
          "-DSOUND_PROGRAMS=${DM_SOUND_PROGRAMS}" -DBUILD_DIR=${CMAKE_BINARY_DIR}
          -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/install-check
          -DMANDIR=${CMAKE_INSTALL_MANDIR} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -DSUFFIX=${CMAKE_EXECUTABLE_SUFFIX}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/install_check.cmake)

# The README's quick start from a copy of the sources: the example alone,
# then its install and uninstall lines. The copy builds as the default
# preset does, whatever this build is, so the sanitizer and valgrind builds
# (shared programs) leave it to the others.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING AND DM_STATIC_PROGRAMS)
  add_test(NAME QuickStartExampleAloneInstallsWhatTheReadmeSays
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/quick-start
            -DLIBDIR=${CMAKE_INSTALL_LIBDIR} "-DPROGRAMS=${DM_PROGRAMS};${DM_SOUND_PROGRAMS}"
            -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/quick_start_check.cmake)
  set_tests_properties(QuickStartExampleAloneInstallsWhatTheReadmeSays PROPERTIES TIMEOUT 300)
endif()

# How tests/consumer is built and run against an installed library, for
# consumer_check.cmake (converting with the installed programs only where
# the build runs them: a cross build's are the target's): with the build's own compiler, flags and toolchain
# file, so that a cross build's consumer is one for the same target. The
# emulator, a list, goes in an argument of its own.
set(consumer_options -DLIBDIR=${CMAKE_INSTALL_LIBDIR} -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}/consumer
    -DSAMPLES=${PROJECT_SOURCE_DIR}/examples/ramp.raw "-DGENERATOR=${CMAKE_GENERATOR}"
    -DMAKE_PROGRAM=${CMAKE_MAKE_PROGRAM} -DC_COMPILER=${CMAKE_C_COMPILER} "-DC_FLAGS=${CMAKE_C_FLAGS}"
    "-DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE}" -DSYSTEM=${CMAKE_SYSTEM_NAME}
    -DSUFFIX=${CMAKE_EXECUTABLE_SUFFIX} -DREADELF=${CMAKE_READELF} -DOBJDUMP=${CMAKE_OBJDUMP})

# Packs the zip, unpacks it, runs the README's worked example from it and
# builds a program against its library.
if(WIN32)
  add_test(NAME ZipHoldsTheProgramsAndTheirDocumentsAndRunsTheExample
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DCPACK=${CMAKE_CPACK_COMMAND}
            -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/zip-check "-DPROGRAMS=${DM_PROGRAMS};${DM_SOUND_PROGRAMS}" -DVERSION=${PROJECT_VERSION}
            "-DEMULATOR=${program_emulator}" "-DSOUND_PACKAGES=${DM_SOUND_LIBRARY_PACKAGES}"
            -DPATCHES=${PROJECT_SOURCE_DIR}/sound_libraries/patches ${consumer_options}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/zip_check.cmake)
  set_tests_properties(ZipHoldsTheProgramsAndTheirDocumentsAndRunsTheExample PROPERTIES TIMEOUT 300)
endif()

# Packs the Debian packages, unpacks them, checks what each holds and runs
# the README's worked example from them; lints them if lintian is there.
# Only with the static programs, which the lintian overrides are written for.
find_program(DM_DPKG_DEB dpkg-deb)
find_program(DM_LINTIAN lintian)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND DM_STATIC_PROGRAMS AND DM_DPKG_DEB)
  if(DM_DEBIAN_ARCHITECTURE)
    set(deb_architecture ${DM_DEBIAN_ARCHITECTURE})
  else()
    execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE deb_architecture OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  set(deb_check -DBUILD_DIR=${CMAKE_BINARY_DIR} -DCPACK=${CMAKE_CPACK_COMMAND} -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/deb_check.cmake)
  add_test(NAME DebPackagesHoldTheirFilesAndRunTheExample
    COMMAND ${CMAKE_COMMAND} -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/deb-check -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DMULTIARCH=${CMAKE_LIBRARY_ARCHITECTURE} -DMANDIR=${CMAKE_INSTALL_MANDIR}
            -DDATAROOTDIR=${CMAKE_INSTALL_DATAROOTDIR} "-DPROGRAMS=${DM_PROGRAMS}" -DARCHITECTURE=${deb_architecture}
            "-DSOUND_PROGRAMS=${DM_SOUND_PROGRAMS}" "-DEMULATOR=${program_emulator}" -DREADELF=${CMAKE_READELF}
            -DCONFIG=$<LOWER_CASE:$<CONFIG>> ${deb_check})
  if(DM_LINTIAN)
    add_test(NAME DebPackagesPassLintian
      COMMAND ${CMAKE_COMMAND} -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/deb-lintian -DLINTIAN=${DM_LINTIAN}
              "-DSOUND_PROGRAMS=${DM_SOUND_PROGRAMS}" ${deb_check})
    set_tests_properties(DebPackagesPassLintian PROPERTIES TIMEOUT 300)
  endif()
endif()

# The library as its users have it: called from C, installed and found by a
# project of its own, and as docs/library.md shows it.
add_executable(codec_c_test library/codec_c_test.c)
target_link_libraries(codec_c_test PRIVATE dm_codec)
add_test(NAME CodecFromC COMMAND codec_c_test)
# Where codec/ hides the static library's C++ names.
if(CMAKE_SYSTEM_NAME MATCHES "^(Linux|Windows)$")
  add_executable(static_library_names_test library/static_library_names_test.cpp)
  target_link_libraries(static_library_names_test PRIVATE dm_codec)
  add_test(NAME StaticLibraryLeavesTheNamespaceDmToItsCaller COMMAND static_library_names_test)
  set_tests_properties(StaticLibraryLeavesTheNamespaceDmToItsCaller
    PROPERTIES PASS_REGULAR_EXPRESSION "^library: FD 04 57, last level 2; own: 7 25 42\r?\n$")
endif()

# One scratch prefix for the tests of the installed library, made first and
# removed last.
set(library_prefix ${CMAKE_CURRENT_BINARY_DIR}/library-prefix)
add_test(NAME InstallLibraryIntoScratchPrefix
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${library_prefix})
add_test(NAME RemoveLibraryScratchPrefix COMMAND ${CMAKE_COMMAND} -E rm -rf ${library_prefix})
set_tests_properties(InstallLibraryIntoScratchPrefix PROPERTIES FIXTURES_SETUP library_prefix)
set_tests_properties(RemoveLibraryScratchPrefix PROPERTIES FIXTURES_CLEANUP library_prefix)
# Every install of the build writes its install_manifest.txt.
set_tests_properties(InstallLibraryIntoScratchPrefix InstallPutsProgramsInBinAndPagesInMan1
  PROPERTIES RESOURCE_LOCK build_install)

if(WIN32)
  set(shared_library_dir ${library_prefix}/${CMAKE_INSTALL_BINDIR})
  set(symbol_reader -DOBJDUMP=${CMAKE_OBJDUMP})
else()
  set(shared_library_dir ${library_prefix}/${CMAKE_INSTALL_LIBDIR})
  set(symbol_reader -DNM=${CMAKE_NM})
endif()
add_test(NAME InstalledSharedLibraryExportsTheHeadersFunctionsOnly
  COMMAND ${CMAKE_COMMAND} -DLIBRARY=${shared_library_dir}/$<TARGET_FILE_NAME:dm_codec_shared>
          -DHEADER=${PROJECT_SOURCE_DIR}/codec/include/dmcodec.h ${symbol_reader}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/exports_check.cmake)
set_tests_properties(InstalledSharedLibraryExportsTheHeadersFunctionsOnly PROPERTIES FIXTURES_REQUIRED library_prefix)

foreach(finder package pkg-config)
  add_test(NAME ConsumerFindsInstalledLibraryBy-${finder}
    COMMAND ${CMAKE_COMMAND} -DFIND=${finder} -DPREFIX=${library_prefix}
            -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/consumer-${finder} "-DEMULATOR=${program_emulator}" ${consumer_options}
            -DCONVERT=$<NOT:$<BOOL:${CMAKE_CROSSCOMPILING}>> -DSOUND_FILES=$<BOOL:${DM_SOUND_PROGRAMS}>
            -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/consumer_check.cmake)
  set_tests_properties(ConsumerFindsInstalledLibraryBy-${finder} PROPERTIES FIXTURES_REQUIRED library_prefix
    TIMEOUT 300)
endforeach()

# The library page's examples, taken from the page as a reader copies them.
# The C example is taken out when configuring, so that the static checks find
# it.
include(${CMAKE_CURRENT_SOURCE_DIR}/checks/doc_block.cmake)
set(library_page ${PROJECT_SOURCE_DIR}/docs/library.md)
set(library_c_example ${CMAKE_CURRENT_BINARY_DIR}/library_page_example.c)
dm_doc_block(${library_page} "## From C" c library_c_code)
file(CONFIGURE OUTPUT ${library_c_example} CONTENT "${library_c_code}" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${library_page})
add_executable(library_page_example ${library_c_example})
target_link_libraries(library_page_example PRIVATE dm_codec)
add_test(NAME LibraryPageCExamplePacksAndExpandsTheWorkedExample COMMAND library_page_example)
# The static library needs no C++ run time, but the sanitized one's C++ checks
# need the sanitizers' own, which clang links into a C program only when asked.
if(CMAKE_C_FLAGS MATCHES "-fsanitize")
  foreach(program codec_c_test library_page_example)
    target_link_options(${program} PRIVATE -fsanitize-link-c++-runtime -lstdc++)
  endforeach()
endif()
set_tests_properties(LibraryPageCExamplePacksAndExpandsTheWorkedExample
  PROPERTIES PASS_REGULAR_EXPRESSION "^FD 04 57, last level 2\r?\n$")

# The Python example loads the built shared library into python3, which can
# only load a library of its own processor and system, and not one built with
# the sanitizers, whose run time must be loaded before python3's.
if(NOT CMAKE_CROSSCOMPILING AND NOT CMAKE_C_FLAGS MATCHES "-fsanitize")
  find_program(DM_PYTHON3 python3)
  add_test(NAME LibraryPagePythonExamplePacksTheWorkedExample
    COMMAND ${CMAKE_COMMAND} -DPYTHON=${DM_PYTHON3} -DPAGE=${library_page} "-DHEADING=## From Python"
            -DLIBRARY_DIR=$<TARGET_FILE_DIR:dm_codec_shared> -DSAMPLES=${PROJECT_SOURCE_DIR}/examples/ramp.raw
            -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/library-page-python
            -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/doc_python_check.cmake)
  set_tests_properties(LibraryPagePythonExamplePacksTheWorkedExample PROPERTIES SKIP_REGULAR_EXPRESSION
    "python3 is not installed")
endif()
