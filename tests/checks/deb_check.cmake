# Packs the Debian packages of BUILD_DIR into WORK_DIR with CPACK. Given
# LINTIAN, lints them, prints all that it says, and fails on any tag, down to
# information and pedantry, that is not one of those left on purpose.
# Otherwise unpacks each, checks that it is for ARCHITECTURE and holds
# exactly its share of the files, PROGRAMS, SOUND_PROGRAMS (in a package of
# their own, if any) and the library in Debian's folder for MULTIARCH, the
# rest in MANDIR and DATAROOTDIR under /usr, and runs the README's worked
# example with the unpacked programs, through EMULATOR if any.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND "${CPACK}" -G DEB -B "${WORK_DIR}" WORKING_DIRECTORY "${BUILD_DIR}"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
set(packages dmpack libdmcodec1 libdmcodec-dev)
if(SOUND_PROGRAMS)
  list(APPEND packages dmpack-sound-files)
endif()
foreach(package ${packages})
  file(GLOB deb "${WORK_DIR}/${package}_*.deb")
  list(LENGTH deb count)
  if(NOT result EQUAL 0 OR NOT count EQUAL 1)
    message(FATAL_ERROR "cpack -G DEB: status ${result}, made '${deb}' for ${package}:\n${out}")
  endif()
  list(APPEND debs "${deb}")
  set(${package}_deb "${deb}")
endforeach()

if(LINTIAN)
  # Left on purpose: the packages are not uploaded to Debian, so there is no
  # bug that asks for them to close; and lintian reads words into machine
  # code, which differs from build to build (TGhE in DMBEST on aarch64).
  set(left initial-upload-closes-no-bugs spelling-error-in-binary)
  execute_process(COMMAND "${LINTIAN}" --fail-on none --display-info --pedantic ${debs} RESULT_VARIABLE result
                  OUTPUT_VARIABLE report ERROR_VARIABLE errors)
  message(STATUS "lintian on ${debs}:\n${report}")
  string(REGEX MATCHALL "(^|\n)[EWIPX]: [^\n]*" tags "${report}")
  set(faults "")
  foreach(tag ${tags})
    string(STRIP "${tag}" tag)
    string(REGEX REPLACE "^[EWIPX]: [^:]+: ([^ ]+).*" "\\1" name "${tag}")
    if(NOT name IN_LIST left)
      string(APPEND faults "${tag}\n")
    endif()
  endforeach()
  if(NOT result EQUAL 0 OR faults)
    message(FATAL_ERROR "lintian: status ${result}\n${faults}${errors}")
  endif()
  file(REMOVE_RECURSE "${WORK_DIR}")
  return()
endif()

set(lib usr/lib/${MULTIARCH})
set(cmake_dir ${lib}/cmake/dmcodec)
# Each package of programs: the programs, their pages and their imported
# targets for the library's CMake package.
set(dmpack_programs ${PROGRAMS})
set(dmpack_exports programs)
set(dmpack-sound-files_programs ${SOUND_PROGRAMS})
set(dmpack-sound-files_exports sound-files)
set(dmpack_files usr/${DATAROOTDIR}/lintian/overrides/dmpack)
foreach(package dmpack dmpack-sound-files)
  foreach(program ${${package}_programs})
    list(APPEND ${package}_files usr/bin/${program} usr/${MANDIR}/man1/${program}.1.gz)
  endforeach()
  list(APPEND ${package}_files ${cmake_dir}/dmcodec-${${package}_exports}-targets.cmake
       ${cmake_dir}/dmcodec-${${package}_exports}-targets-${CONFIG}.cmake)
endforeach()
set(libdmcodec1_files ${lib}/libdmcodec.so.1 ${lib}/libdmcodec.so.1.4.0)
set(libdmcodec-dev_files usr/include/dmcodec.h ${lib}/libdmcodec.a ${lib}/libdmcodec.so ${lib}/pkgconfig/dmcodec.pc
    ${cmake_dir}/dmcodec-config.cmake ${cmake_dir}/dmcodec-config-version.cmake
    ${cmake_dir}/dmcodec-targets.cmake ${cmake_dir}/dmcodec-targets-${CONFIG}.cmake
    usr/${DATAROOTDIR}/doc/libdmcodec-dev/README.md.gz)
foreach(package ${packages})
  set(root "${WORK_DIR}/${package}")
  execute_process(COMMAND dpkg-deb -x "${${package}_deb}" "${root}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -x ${${package}_deb}: status ${result}")
  endif()
  execute_process(COMMAND dpkg-deb -f "${${package}_deb}" Architecture OUTPUT_VARIABLE architecture
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT architecture STREQUAL ARCHITECTURE)
    message(FATAL_ERROR "${package} is for ${architecture}, the build for ${ARCHITECTURE}")
  endif()
  list(APPEND ${package}_files usr/${DATAROOTDIR}/doc/${package}/copyright
       usr/${DATAROOTDIR}/doc/${package}/changelog.Debian.gz)
  list(SORT ${package}_files)
  file(GLOB_RECURSE held LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
  list(SORT held)
  if(NOT held STREQUAL ${package}_files)
    string(REPLACE ";" "\n  " held "${held}")
    message(FATAL_ERROR "${package} holds:\n  ${held}")
  endif()
endforeach()

# The links that the linker and the loader follow, and the name that the
# loader looks for.
foreach(link libdmcodec-dev/${lib}/libdmcodec.so:libdmcodec.so.1 libdmcodec1/${lib}/libdmcodec.so.1:libdmcodec.so.1.4.0)
  string(REPLACE ":" ";" link "${link}")
  list(GET link 0 path)
  list(GET link 1 target)
  file(READ_SYMLINK "${WORK_DIR}/${path}" points_to)
  if(NOT points_to STREQUAL target)
    message(FATAL_ERROR "${path} points to '${points_to}', not ${target}")
  endif()
endforeach()
execute_process(COMMAND "${READELF}" -d "${WORK_DIR}/libdmcodec1/${lib}/libdmcodec.so.1.4.0" OUTPUT_VARIABLE dynamic)
if(NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[libdmcodec\\.so\\.1\\]")
  message(FATAL_ERROR "libdmcodec.so.1.4.0 is not named libdmcodec.so.1:\n${dynamic}")
endif()
file(STRINGS "${WORK_DIR}/libdmcodec-dev/${lib}/pkgconfig/dmcodec.pc" prefix REGEX "^prefix=")
if(NOT prefix STREQUAL "prefix=/usr")
  message(FATAL_ERROR "dmcodec.pc says ${prefix}, the packages install under /usr")
endif()
execute_process(COMMAND dpkg-deb -f "${libdmcodec-dev_deb}" Version Depends OUTPUT_VARIABLE fields)
if(NOT fields MATCHES "^Version: ([^\n]+)\nDepends: libdmcodec1 \\(= ([^)]+)\\)\n$" OR NOT CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_2)
  message(FATAL_ERROR "libdmcodec-dev does not depend on libdmcodec1 of its version:\n${fields}")
endif()

# Each package's copyright file holds LICENSE, under the name of its title,
# in Debian's format: every line indented by a space, a blank one as " .".
file(READ "${SOURCE_DIR}/LICENSE" licence)
if(NOT licence MATCHES "^([^ \n]+) License\n\nCopyright \\(c\\) ([^\n]+)\n\n")
  message(FATAL_ERROR "LICENSE does not start with its name and its holder")
endif()
set(name "${CMAKE_MATCH_1}")
set(holder "${CMAKE_MATCH_2}")
string(REGEX REPLACE "^[^\n]+\n\n[^\n]+\n\n" "" text "${licence}")
foreach(package ${packages})
  file(READ "${WORK_DIR}/${package}/usr/${DATAROOTDIR}/doc/${package}/copyright" copyright)
  if(NOT copyright MATCHES "\nFiles: \\*\nCopyright: ([^\n]+)\nLicense: ([^\n]+)\n\nLicense: ([^\n]+)\n(.*)$"
     OR NOT CMAKE_MATCH_1 STREQUAL holder OR NOT CMAKE_MATCH_2 STREQUAL name OR NOT CMAKE_MATCH_3 STREQUAL name)
    message(FATAL_ERROR "${package}'s copyright does not give LICENSE's holder and name:\n${copyright}")
  endif()
  string(REGEX REPLACE "(^|\n) \\.?" "\\1" shipped "${CMAKE_MATCH_4}")
  if(NOT shipped STREQUAL text)
    message(FATAL_ERROR "${package}'s copyright does not hold the text of LICENSE:\n${copyright}")
  endif()
endforeach()

# The library's page beside the header.
execute_process(COMMAND gzip -dc "${WORK_DIR}/libdmcodec-dev/usr/${DATAROOTDIR}/doc/libdmcodec-dev/README.md.gz"
                OUTPUT_VARIABLE text)
file(READ "${SOURCE_DIR}/docs/library.md" page)
if(NOT text STREQUAL page)
  message(FATAL_ERROR "libdmcodec-dev's README.md is not docs/library.md:\n${text}")
endif()

# The pages as shipped, and a changelog of the packages' own version.
foreach(package dmpack dmpack-sound-files)
  foreach(page ${${package}_programs})
    execute_process(COMMAND gzip -dc "${WORK_DIR}/${package}/usr/${MANDIR}/man1/${page}.1.gz" OUTPUT_VARIABLE text)
    file(READ "${SOURCE_DIR}/man/${page}.1" shipped)
    if(NOT text STREQUAL shipped)
      message(FATAL_ERROR "${page}.1.gz is not man/${page}.1")
    endif()
  endforeach()
endforeach()
execute_process(COMMAND gzip -dc "${WORK_DIR}/dmpack/usr/${DATAROOTDIR}/doc/dmpack/changelog.Debian.gz"
                OUTPUT_VARIABLE changelog)
execute_process(COMMAND dpkg-deb -f "${dmpack_deb}" Version OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT changelog MATCHES "^dmpack \\(${version}\\) ")
  message(FATAL_ERROR "changelog.Debian.gz has no entry for ${version} first")
endif()

include("${CMAKE_CURRENT_LIST_DIR}/worked_example.cmake")
set(bin "${WORK_DIR}/dmpack/usr/bin")
dm_check_worked_example(README "${SOURCE_DIR}/README.md" INPUT "${SOURCE_DIR}/examples/ramp.raw" WORK_DIR "${WORK_DIR}"
                        LINE_END 0a DMPACK ${EMULATOR} "${bin}/DMPACK" DMEXPAND ${EMULATOR} "${bin}/DMEXPAND"
                        DMBEST ${EMULATOR} "${bin}/DMBEST")

# The sound libraries are the sound programs' to need, not the others'; the
# unpacked dmdec plays the worked example's stream back as its staircase.
execute_process(COMMAND dpkg-deb -f "${dmpack_deb}" Depends OUTPUT_VARIABLE depends)
if(depends MATCHES "libsndfile|libsoxr")
  message(FATAL_ERROR "dmpack depends on sound libraries: ${depends}")
endif()
if(SOUND_PROGRAMS)
  execute_process(COMMAND dpkg-deb -f "${dmpack-sound-files_deb}" Depends OUTPUT_VARIABLE depends)
  if(NOT depends MATCHES "(^|, )libsndfile1 " OR NOT depends MATCHES "(^|, )libsoxr0 ")
    message(FATAL_ERROR "dmpack-sound-files does not depend on libsndfile1 and libsoxr0: ${depends}")
  endif()
  execute_process(COMMAND ${EMULATOR} "${WORK_DIR}/dmpack-sound-files/usr/bin/dmdec" -q -r 8000 ramp.dm
                  WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dmdec -r 8000 ramp.dm: status ${status}, '${err}'")
  endif()
  dm_check_staircase_wav("${WORK_DIR}/ramp.staircase.wav")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
