# Packs the Debian packages of BUILD_DIR into WORK_DIR with CPACK. Given
# LINTIAN, lints them and fails on an error or on a warning that is not one
# of those left on purpose. Otherwise unpacks each, checks that it holds
# exactly its share of the files, in LIBDIR, MANDIR and DATAROOTDIR under
# /usr, and runs the README's worked example with the unpacked programs.
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND "${CPACK}" -G DEB -B "${WORK_DIR}" WORKING_DIRECTORY "${BUILD_DIR}"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
set(packages dmpack libdmcodec1 libdmcodec-dev)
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
  # bug that asks for them to close; CPack calls ldconfig from postinst and
  # postrm beside the trigger, and has no switch to leave that out; the
  # pkg-config file lies in the build's libdir, which is Debian's multiarch
  # one only when the build's own prefix is /usr.
  set(left initial-upload-closes-no-bugs maintscript-calls-ldconfig pkg-config-unavailable-for-cross-compilation)
  execute_process(COMMAND "${LINTIAN}" --fail-on none ${debs} RESULT_VARIABLE result OUTPUT_VARIABLE report
                  ERROR_VARIABLE errors)
  string(REGEX MATCHALL "(^|\n)[EW]: [^\n]*" tags "${report}")
  set(faults "")
  foreach(tag ${tags})
    string(STRIP "${tag}" tag)
    string(REGEX REPLACE "^W: [^:]+: ([^ ]+).*" "\\1" name "${tag}")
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

set(lib usr/${LIBDIR})
set(dmpack_files usr/bin/DMBEST usr/bin/DMEXPAND usr/bin/DMPACK usr/${MANDIR}/man1/DMBEST.1.gz
    usr/${MANDIR}/man1/DMEXPAND.1.gz usr/${MANDIR}/man1/DMPACK.1.gz usr/${DATAROOTDIR}/lintian/overrides/dmpack)
set(libdmcodec1_files ${lib}/libdmcodec.so.1 ${lib}/libdmcodec.so.1.1.0 usr/${DATAROOTDIR}/lintian/overrides/libdmcodec1)
set(libdmcodec-dev_files usr/include/dmcodec.h ${lib}/libdmcodec.a ${lib}/libdmcodec.so ${lib}/pkgconfig/dmcodec.pc
    ${lib}/cmake/dmcodec/dmcodec-config.cmake ${lib}/cmake/dmcodec/dmcodec-config-version.cmake
    ${lib}/cmake/dmcodec/dmcodec-targets.cmake ${lib}/cmake/dmcodec/dmcodec-targets-${CONFIG}.cmake)
foreach(package ${packages})
  set(root "${WORK_DIR}/${package}")
  execute_process(COMMAND dpkg-deb -x "${${package}_deb}" "${root}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -x ${${package}_deb}: status ${result}")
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
foreach(link libdmcodec-dev/${lib}/libdmcodec.so:libdmcodec.so.1 libdmcodec1/${lib}/libdmcodec.so.1:libdmcodec.so.1.1.0)
  string(REPLACE ":" ";" link "${link}")
  list(GET link 0 path)
  list(GET link 1 target)
  file(READ_SYMLINK "${WORK_DIR}/${path}" points_to)
  if(NOT points_to STREQUAL target)
    message(FATAL_ERROR "${path} points to '${points_to}', not ${target}")
  endif()
endforeach()
execute_process(COMMAND "${READELF}" -d "${WORK_DIR}/libdmcodec1/${lib}/libdmcodec.so.1.1.0" OUTPUT_VARIABLE dynamic)
if(NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[libdmcodec\\.so\\.1\\]")
  message(FATAL_ERROR "libdmcodec.so.1.1.0 is not named libdmcodec.so.1:\n${dynamic}")
endif()
file(STRINGS "${WORK_DIR}/libdmcodec-dev/${lib}/pkgconfig/dmcodec.pc" prefix REGEX "^prefix=")
if(NOT prefix STREQUAL "prefix=/usr")
  message(FATAL_ERROR "dmcodec.pc says ${prefix}, the packages install under /usr")
endif()
execute_process(COMMAND dpkg-deb -f "${libdmcodec-dev_deb}" Version Depends OUTPUT_VARIABLE fields)
if(NOT fields MATCHES "^Version: ([^\n]+)\nDepends: libdmcodec1 \\(= ([^)]+)\\)\n$" OR NOT CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_2)
  message(FATAL_ERROR "libdmcodec-dev does not depend on libdmcodec1 of its version:\n${fields}")
endif()

# The pages as shipped, and a changelog of the packages' own version.
foreach(page DMPACK DMEXPAND DMBEST)
  execute_process(COMMAND gzip -dc "${WORK_DIR}/dmpack/usr/${MANDIR}/man1/${page}.1.gz" OUTPUT_VARIABLE text)
  file(READ "${SOURCE_DIR}/man/${page}.1" shipped)
  if(NOT text STREQUAL shipped)
    message(FATAL_ERROR "${page}.1.gz is not man/${page}.1")
  endif()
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
                        LINE_END 0a DMPACK "${bin}/DMPACK" DMEXPAND "${bin}/DMEXPAND" DMBEST "${bin}/DMBEST")
file(REMOVE_RECURSE "${WORK_DIR}")
