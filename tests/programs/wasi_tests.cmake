# The WebAssembly build's tests. GoogleTest's program tests start processes,
# which WASI cannot do, so a native build of them (in native/, which also
# gives the native programs and benchmark that the package's tests and
# benchmark compare with) runs the WASI programs through the Node launcher, as
# the emulators run the cross builds. Their discovered tests are this build's.
include(ExternalProject)
set(dm_native_dir ${CMAKE_BINARY_DIR}/native)
set(dm_native_tests program_test man_page_test sound_files_test)
set(dm_native_targets ${dm_native_tests} DMPACK DMEXPAND DMBEST dm_quality dmenc dmdec converters_bench make_signal)
list(TRANSFORM dm_native_targets PREPEND "--target;" OUTPUT_VARIABLE dm_native_target_options)
string(REPLACE ";" "|" dm_wasi_emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
ExternalProject_Add(native
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${dm_native_dir}
  LIST_SEPARATOR |
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DDM_WARNINGS_AS_ERRORS=${DM_WARNINGS_AS_ERRORS}
             -DDM_TESTED_PROGRAMS_DIR=${DM_PACKAGE_DIR}/wasm -DDM_TESTED_SUFFIX=.wasm
             -DDM_TESTED_EMULATOR=${dm_wasi_emulator} -DDM_TESTED_SYSTEM=WASI
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${dm_native_dir} ${dm_native_target_options}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  DEPENDS npm_package)
foreach(test ${dm_native_tests})
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${dm_native_dir}/tests/${test}[1]_include.cmake)
endforeach()

set(dm_native_programs "DM_NATIVE_DMPACK=${dm_native_dir}/encoder/DMPACK;DM_NATIVE_DMEXPAND=${dm_native_dir}/decoder/DMEXPAND;DM_NATIVE_DMBEST=${dm_native_dir}/best_encoder/DMBEST;DM_NATIVE_DMENC=${dm_native_dir}/sound_files/dmenc;DM_NATIVE_DMDEC=${dm_native_dir}/sound_files/dmdec")

# The npm package: its calls against the native programs, the package as npm
# packs and installs it, and its declarations under TypeScript, under the
# Node that javascript/ found.
add_test(NAME PackageCallsGiveTheNativeBytes
  COMMAND ${DM_NODE} --test ${PROJECT_SOURCE_DIR}/javascript/test/api.test.mjs)
add_test(NAME PackageInstallsOfflineAndRunsThroughImportAndNpx
  COMMAND ${DM_NODE} --test ${PROJECT_SOURCE_DIR}/javascript/test/install.test.mjs)
add_test(NAME PackageDeclarationsCheckUnderTypeScript
  COMMAND ${DM_NODE} --test ${PROJECT_SOURCE_DIR}/javascript/test/types.test.mjs)
add_test(NAME PackageReadsRecordingsAsTheNativeDmenc
  COMMAND ${DM_NODE} --test ${PROJECT_SOURCE_DIR}/javascript/test/recording.test.mjs)
set_tests_properties(PackageCallsGiveTheNativeBytes PackageInstallsOfflineAndRunsThroughImportAndNpx
  PackageDeclarationsCheckUnderTypeScript PackageReadsRecordingsAsTheNativeDmenc PROPERTIES
  ENVIRONMENT "DMCODEC_PACKAGE=${DM_PACKAGE_DIR};${dm_native_programs};RAMP_SAMPLES=${PROJECT_SOURCE_DIR}/examples/ramp.raw;SENTENCE_WAV=${PROJECT_SOURCE_DIR}/tests/data/sentence.wav"
  TIMEOUT 300)

# The notice of the sound libraries that the package ships, which npm's
# install test finds in it.
add_test(NAME PackageNoticeGivesEachSoundLibrarysLicenceSourceAndPatches
  COMMAND ${CMAKE_COMMAND} -DNOTICE=${DM_PACKAGE_DIR}/SOUND_LIBRARIES.txt "-DPACKAGES=${DM_SOUND_LIBRARY_PACKAGES}"
          -DPATCHES=${PROJECT_SOURCE_DIR}/sound_libraries/patches
          -P ${PROJECT_SOURCE_DIR}/tests/checks/sound_libraries_notice.cmake)

# The page's pure modules under Node, no browser: every test file of
# web/test/ but the page's own; the reading's against dmenc and the package.
file(GLOB dm_page_unit_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/test/*.test.mjs)
list(FILTER dm_page_unit_tests EXCLUDE REGEX "/page\\.test\\.mjs$")
add_test(NAME PageModulesWorkAsUnits COMMAND ${DM_NODE} --test ${dm_page_unit_tests})
set_tests_properties(PageModulesWorkAsUnits PROPERTIES
  ENVIRONMENT "DMCODEC_PACKAGE=${DM_PACKAGE_DIR};DM_NATIVE_DMENC=${dm_native_dir}/sound_files/dmenc;DM_NATIVE_DMDEC=${dm_native_dir}/sound_files/dmdec")

# The package's page in Debian's Chromium and Firefox, headless, from its
# files and from a server on 127.0.0.1, against the native programs; one test
# a browser, so that a failure names it. Chromium's run leaves a screenshot.
foreach(browser Chromium Firefox)
  string(TOLOWER ${browser} name)
  add_test(NAME PageIn${browser}GivesTheNativeProgramsResults
    COMMAND ${DM_NODE} --test ${PROJECT_SOURCE_DIR}/web/test/page.test.mjs)
  set_tests_properties(PageIn${browser}GivesTheNativeProgramsResults PROPERTIES LABELS browser TIMEOUT 300
    ENVIRONMENT "BROWSER=${name};DMCODEC_PACKAGE=${DM_PACKAGE_DIR};${dm_native_programs};DM_NATIVE_QUALITY=${dm_native_dir}/tools/dm_quality;SENTENCE_WAV=${PROJECT_SOURCE_DIR}/tests/data/sentence.wav;DM_SCREENSHOT=${CMAKE_BINARY_DIR}/web_page.png")
endforeach()
