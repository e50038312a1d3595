# Read by cpack for a cross build's Debian packages (CPACK_PROJECT_CONFIG_FILE).
# dpkg-shlibdeps knows only libraries of Debian's packages for the target,
# and the cross compiler's C library is in none, so the shared library's
# Depends are worked out here as the C library's symbols file would give
# them: the newest GLIBC_ version that the library needs. The programs are
# static and need none. dmenc and dmdec link the target's multiarch
# packages, so dpkg-shlibdeps, told the target, gives theirs.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(ENV{DEB_HOST_ARCH} ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
  execute_process(COMMAND "${CPACK_DM_READELF}" -V "${CPACK_DM_SHARED_LIBRARY}" OUTPUT_VARIABLE versions
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "GLIBC_[0-9.]+" needed "${versions}")
  set(newest 0)
  foreach(version ${needed})
    string(REPLACE "GLIBC_" "" version "${version}")
    if(version VERSION_GREATER newest)
      set(newest ${version})
    endif()
  endforeach()
  if(newest)
    set(CPACK_DEBIAN_LIBDMCODEC1_PACKAGE_DEPENDS "libc6 (>= ${newest})")
  else()
    set(CPACK_DEBIAN_LIBDMCODEC1_PACKAGE_DEPENDS libc6)
  endif()
endif()
