# The target's libsndfile and libsoxr for dmenc and dmdec, which sets
# DM_SOUND_PROGRAMS where they work. pkg-config answers with the build
# machine's own unless told the target's folder (as debian-cross.cmake
# does), and those do not build for a cross or -m32 target: a program that
# calls both is compiled and linked for the target first. Where that fails,
# AUTO leaves the two programs out with a warning that says why and what to
# install; ON stops there with the same words.
string(TOUPPER "${DM_BUILD_SOUND_FILES}" dm_sound_files_choice)
if(dm_sound_files_choice STREQUAL "AUTO")
  set(dm_sound_files_required OFF)
elseif(dm_sound_files_choice MATCHES "^(ON|YES|TRUE|Y|1)$")
  set(dm_sound_files_required ON)
elseif(dm_sound_files_choice MATCHES "^(OFF|NO|FALSE|N|0|)$")
  return()
else()
  message(FATAL_ERROR "DM_BUILD_SOUND_FILES is AUTO, ON or OFF, not '${DM_BUILD_SOUND_FILES}'")
endif()

# The Debian architecture of the target's multiarch packages, for the
# message: the toolchain file's, else the one of the compiler's folder.
set(dm_for_target "")
if(DM_DEBIAN_ARCHITECTURE)
  set(dm_for_target :${DM_DEBIAN_ARCHITECTURE})
elseif(CMAKE_LIBRARY_ARCHITECTURE)
  execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE dm_target_architecture OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE dm_status)
  execute_process(COMMAND dpkg-architecture -qDEB_BUILD_ARCH
    OUTPUT_VARIABLE dm_build_architecture OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(dm_status EQUAL 0 AND dm_target_architecture AND NOT dm_target_architecture STREQUAL dm_build_architecture)
    set(dm_for_target :${dm_target_architecture})
  endif()
endif()
set(dm_install "apt-get install libsndfile1-dev${dm_for_target} libsoxr-dev${dm_for_target}")

set(dm_problem "")
find_package(PkgConfig QUIET)
if(NOT PKG_CONFIG_FOUND)
  set(dm_problem "pkg-config, which finds libsndfile and libsoxr, is not installed: apt-get install pkg-config")
else()
  pkg_check_modules(DM_SNDFILE IMPORTED_TARGET sndfile)
  pkg_check_modules(DM_SOXR IMPORTED_TARGET soxr)
  if(NOT DM_SNDFILE_FOUND OR NOT DM_SOXR_FOUND)
    set(dm_problem "pkg-config does not find both libsndfile and libsoxr: ${dm_install}")
  else()
    # Checked again only when the libraries or the compiler change.
    set(dm_checked "${DM_SNDFILE_LINK_LIBRARIES};${DM_SOXR_LINK_LIBRARIES};${DM_SNDFILE_CFLAGS};${DM_SOXR_CFLAGS}")
    string(APPEND dm_checked ";${CMAKE_CXX_COMPILER};${CMAKE_CXX_FLAGS};${CMAKE_EXE_LINKER_FLAGS}")
    if(NOT DM_SOUND_LIBRARIES_CHECKED STREQUAL dm_checked)
      message(CHECK_START "Building a program with libsndfile and libsoxr for the target")
      try_compile(dm_links ${CMAKE_BINARY_DIR}/CMakeFiles/dm_sound_libraries
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/sound_libraries.cpp
        LINK_LIBRARIES PkgConfig::DM_SNDFILE PkgConfig::DM_SOXR
        OUTPUT_VARIABLE dm_output)
      if(dm_links)
        message(CHECK_PASS "done")
        set(DM_SOUND_LIBRARIES_CHECKED "${dm_checked}" CACHE INTERNAL "What the sound libraries were built with")
      else()
        message(CHECK_FAIL "failed")
        # The compiler's or the linker's first complaint says which file is
        # of another system.
        string(REGEX MATCH "[^\n]*(error|wrong format|incompatible)[^\n]*" dm_reason "${dm_output}")
        string(STRIP "${dm_reason}" dm_reason)
        set(dm_found ${DM_SNDFILE_LIBDIR} ${DM_SOXR_LIBDIR})
        list(REMOVE_DUPLICATES dm_found)
        list(JOIN dm_found " and " dm_found)
        if(CMAKE_LIBRARY_ARCHITECTURE)
          set(dm_target ${CMAKE_LIBRARY_ARCHITECTURE})
          set(dm_folder " and have pkg-config read their folder (PKG_CONFIG_LIBDIR=/usr/lib/${dm_target}/pkgconfig "
                        "in the environment or the toolchain file)")
        else()
          set(dm_target ${CMAKE_SYSTEM_PROCESSOR})
          set(dm_folder " and have pkg-config read their folder (PKG_CONFIG_LIBDIR)")
        endif()
        string(CONCAT dm_problem "the libsndfile and libsoxr that pkg-config found, in ${dm_found}, do not "
                      "build a program for this target (${dm_target}): ${dm_reason}\n"
                      "Install the target's (${dm_install})" ${dm_folder})
      endif()
    endif()
  endif()
endif()

if(NOT dm_problem)
  set(DM_SOUND_PROGRAMS dmenc dmdec)
elseif(dm_sound_files_required)
  message(FATAL_ERROR "dmenc and dmdec cannot be built: ${dm_problem}\n"
                      "Or leave them out with -DDM_BUILD_SOUND_FILES=OFF (dependencies/debian.txt lists what each "
                      "build needs)")
else()
  message(WARNING "dmenc and dmdec are left out: ${dm_problem}\n"
                  "(dependencies/debian.txt lists what each build needs; -DDM_BUILD_SOUND_FILES=ON makes this an error)")
endif()
