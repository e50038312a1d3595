# What a Debian or Ubuntu user installs (cpack -G DEB, in build/), split as
# Debian splits a library: the programs, the shared library in a package
# named after its SONAME (so that two major versions install side by side),
# and in -dev all that only a builder needs.
set(dm_deb_dir ${CMAKE_SOURCE_DIR}/packaging/debian)
set(dm_deb_changelog ${CMAKE_BINARY_DIR}/deb/changelog.Debian.gz)
# -n leaves out the name and time stamp, so that rebuilds give the same bytes.
add_custom_command(OUTPUT ${dm_deb_changelog}
  COMMAND gzip -9n -c ${dm_deb_dir}/changelog > ${dm_deb_changelog}
  DEPENDS ${dm_deb_dir}/changelog
  VERBATIM)
add_custom_target(deb_changelog ALL DEPENDS ${dm_deb_changelog})
# LICENSE in Debian's format: its holder, and its text with every line
# indented by one space and each blank line written as " .".
file(READ LICENSE dm_licence)
if(NOT dm_licence MATCHES "^[^\n]+\n\nCopyright \\(c\\) ([^\n]+)\n\n(.+[^\n])\n*$")
  message(FATAL_ERROR "LICENSE is not a title, a line 'Copyright (c) ...' and the text")
endif()
set(dm_copyright "${CMAKE_MATCH_1}")
string(REPLACE "\n\n" "\n.\n" dm_licence_text " ${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " dm_licence_text "${dm_licence_text}")
configure_file(${dm_deb_dir}/copyright.in ${CMAKE_BINARY_DIR}/deb/copyright @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_COMPONENTS_ALL dmpack libdmcodec1 libdmcodec-dev)
if(DM_SOUND_PROGRAMS)
  list(APPEND CPACK_COMPONENTS_ALL dmpack-sound-files)
endif()
# Only in the packages: cmake --install leaves them out.
foreach(package ${CPACK_COMPONENTS_ALL})
  install(FILES ${CMAKE_BINARY_DIR}/deb/copyright ${dm_deb_changelog} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
    COMPONENT ${package} EXCLUDE_FROM_ALL)
endforeach()
install(FILES ${dm_deb_dir}/dmpack.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
  RENAME dmpack COMPONENT dmpack EXCLUDE_FROM_ALL)
# Debian's manual pages are compressed: the pages that the rules above
# installed are compressed where they lie.
function(dm_compress_pages component)
  list(TRANSFORM ARGN APPEND .1 OUTPUT_VARIABLE page_names)
  install(CODE "execute_process(COMMAND gzip -9nf ${page_names} COMMAND_ERROR_IS_FATAL ANY
    WORKING_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\")"
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endfunction()
dm_compress_pages(dmpack ${DM_PROGRAMS})
# The library's page, beside the header that documents every call.
set(dm_dev_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/libdmcodec-dev)
install(FILES docs/library.md DESTINATION ${dm_dev_doc} RENAME README.md COMPONENT libdmcodec-dev EXCLUDE_FROM_ALL)
install(CODE "execute_process(COMMAND gzip -9nf README.md COMMAND_ERROR_IS_FATAL ANY
  WORKING_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${dm_dev_doc}\")"
  COMPONENT libdmcodec-dev EXCLUDE_FROM_ALL)
configure_file(${dm_deb_dir}/shlibs.in ${CMAKE_BINARY_DIR}/deb/shlibs @ONLY)
# The symbols file: every name of the version map, in its version node,
# there since the version the node names (DMCODEC_1.1: 1.1.0).
file(READ ${DM_VERSION_MAP} dm_map)
string(REGEX MATCHALL "DMCODEC_[0-9.]+ {[^}]*global:[^}:]*;" dm_nodes "${dm_map}")
set(dm_symbols "libdmcodec.so.${PROJECT_VERSION_MAJOR} libdmcodec1 #MINVER#\n* Build-Depends-Package: libdmcodec-dev\n")
foreach(node ${dm_nodes})
  string(REGEX MATCH "^DMCODEC_([0-9.]+)" node_name "${node}")
  string(REGEX REPLACE "^([0-9]+)$" "\\1.0" since "${CMAKE_MATCH_1}")
  string(APPEND dm_symbols " ${node_name}@${node_name} ${since}.0\n")
  string(REGEX REPLACE "^[^:]*global:" "" names "${node}")
  string(REGEX MATCHALL "dm_[a-z_]+" names "${names}")
  foreach(name ${names})
    string(APPEND dm_symbols " ${name}@${node_name} ${since}.0\n")
  endforeach()
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/deb/symbols "${dm_symbols}")
# Stripped as Debian strips its packages: no debugging information, no
# .comment or .note sections; the static library keeps its symbols.
function(dm_strip_installed component options)
  install(CODE "foreach(file ${ARGN})
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note ${options}
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${file}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()" COMPONENT ${component} EXCLUDE_FROM_ALL)
endfunction()
list(TRANSFORM DM_PROGRAMS PREPEND ${CMAKE_INSTALL_BINDIR}/ OUTPUT_VARIABLE dm_installed_programs)
dm_strip_installed(dmpack "" ${dm_installed_programs})
if(DM_SOUND_PROGRAMS)
  dm_compress_pages(dmpack-sound-files ${DM_SOUND_PROGRAMS})
  list(TRANSFORM DM_SOUND_PROGRAMS PREPEND ${CMAKE_INSTALL_BINDIR}/ OUTPUT_VARIABLE dm_installed_sound_programs)
  dm_strip_installed(dmpack-sound-files "" ${dm_installed_sound_programs})
endif()
dm_strip_installed(libdmcodec1 --strip-unneeded ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:dm_codec_shared>)
dm_strip_installed(libdmcodec-dev "--strip-debug;--enable-deterministic-archives"
  ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:dm_codec>)

set(CPACK_GENERATOR DEB)
if(DM_DEBIAN_ARCHITECTURE)
  # A cross build's packages are for its target.
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${DM_DEBIAN_ARCHITECTURE})
endif()
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SOURCE dmpack)
if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the dmpack authors <dmpack@example.org>")
endif()
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Nothing for the static programs, the C library for the shared one; the
# C and C++ libraries for a build with DM_STATIC_PROGRAMS off; the sound
# libraries and those for dmenc and dmdec.
if(CMAKE_CROSSCOMPILING)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/deb_cross_depends.cmake)
  set(CPACK_DM_READELF ${CMAKE_READELF})
  set(CPACK_DM_SHARED_LIBRARY ${CMAKE_BINARY_DIR}/codec/libdmcodec.so.${PROJECT_VERSION})
  # Their libraries come from the target's multiarch packages, which
  # dpkg-shlibdeps reads once told the target.
  set(CPACK_DEBIAN_DMPACK-SOUND-FILES_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_DMPACK_PACKAGE_NAME dmpack)
set(CPACK_DEBIAN_DMPACK_PACKAGE_SECTION sound)
set(CPACK_COMPONENT_DMPACK_DESCRIPTION "one-bit delta modulation of 8-bit sample files
DMPACK converts a file of signed 8-bit samples to a one-bit delta-modulation
stream: a level follows the samples one unit up or down per sample, and each
move is stored as one bit. DMBEST writes the stream of the same format whose
staircase follows the samples most closely, chosen with the whole signal in
view. DMEXPAND turns such a stream back into the staircase of levels, as a
sample file. Each takes exactly two arguments, the input and the output file,
and has no options.")

set(CPACK_DEBIAN_DMPACK-SOUND-FILES_PACKAGE_NAME dmpack-sound-files)
set(CPACK_DEBIAN_DMPACK-SOUND-FILES_PACKAGE_SECTION sound)
set(CPACK_COMPONENT_DMPACK-SOUND-FILES_DESCRIPTION "one-bit delta modulation of sound files
dmenc converts sound files (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3 and the
other formats of libsndfile) to one-bit delta-modulation streams: it mixes
them to mono, resamples them to the playing rate and finds the gain at which
the stream follows the recording best. dmdec turns such streams back into
the staircase of levels, as WAV or another format of libsndfile, to play.
The streams are those of DMPACK, DMBEST and DMEXPAND, in the package dmpack.")

set(dm_codec_about "libdmcodec converts signed 8-bit samples to one-bit delta-modulation streams
and back, over whole buffers or chunk by chunk, with vector paths: SSE2, or
AVX2 where the processor has it, on x86-64; NEON on 64-bit ARM, and on
32-bit ARM where the processor has it.")
set(CPACK_DEBIAN_LIBDMCODEC1_PACKAGE_NAME libdmcodec1)
set(CPACK_DEBIAN_LIBDMCODEC1_PACKAGE_SECTION libs)
# The trigger runs ldconfig. CPack would also write a postinst and a postrm
# that call it, unless the control files name scripts of their own: these
# two names, of files that do not exist, stop that and add nothing.
set(CPACK_DEBIAN_LIBDMCODEC1_PACKAGE_CONTROL_EXTRA
  "${CMAKE_BINARY_DIR}/deb/shlibs;${CMAKE_BINARY_DIR}/deb/symbols;${dm_deb_dir}/triggers;${CMAKE_BINARY_DIR}/deb/none/postinst;${CMAKE_BINARY_DIR}/deb/none/postrm")
set(CPACK_COMPONENT_LIBDMCODEC1_DESCRIPTION "one-bit delta modulation library
${dm_codec_about}
.
This package holds the shared library.")

set(CPACK_DEBIAN_LIBDMCODEC-DEV_PACKAGE_NAME libdmcodec-dev)
set(CPACK_DEBIAN_LIBDMCODEC-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBDMCODEC-DEV_PACKAGE_DEPENDS "libdmcodec1 (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")
set(CPACK_COMPONENT_LIBDMCODEC-DEV_DESCRIPTION "one-bit delta modulation library - development files
${dm_codec_about}
.
This package holds the C header, the static library and the files that CMake
(find_package(dmcodec)) and pkg-config find the library by.")
include(CPack)
