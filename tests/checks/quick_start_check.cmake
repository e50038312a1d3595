# The README's quick start as a fresh clone meets it: in a copy of
# SOURCE_DIR in WORK_DIR, the example workflow alone, then the README's
# install line into a scratch prefix in place of /usr/local. Checks that it
# installs what the README lists, PROGRAMS and the library under LIBDIR, and
# that the README's uninstall line leaves no file of it behind, nor a folder
# that the install made.
file(REMOVE_RECURSE "${WORK_DIR}")
set(clone "${WORK_DIR}/clone")
set(prefix "${WORK_DIR}/prefix")
# What a clone holds: no build folders, no installed node modules.
file(GLOB entries LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
list(FILTER entries EXCLUDE REGEX "^(build.*|\\.git|node_modules)$")
list(TRANSFORM entries PREPEND "${SOURCE_DIR}/")
file(COPY ${entries} DESTINATION "${clone}")

# The machine may be busy with other builds, as the tests run side by side.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env CMAKE_BUILD_PARALLEL_LEVEL=2
                        "${CMAKE_COMMAND}" --workflow --preset example
                WORKING_DIRECTORY "${clone}" RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --workflow --preset example: status ${result}\n${out}")
endif()

# The README's lines as a reader copies them, without sudo.
file(READ "${SOURCE_DIR}/README.md" readme)
function(dm_readme_line pattern result)
  if(NOT readme MATCHES "`sudo (${pattern})`")
    message(FATAL_ERROR "README.md shows no line `sudo ${pattern}`")
  endif()
  set(${result} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
dm_readme_line("cmake --install build --prefix /usr/local" install_line)
dm_readme_line("xargs [^`]*build/install_manifest.txt[^`]*" uninstall_line)
string(REPLACE "sudo " "" uninstall_line "${uninstall_line}")

string(REPLACE "/usr/local" "${prefix}" install_line "${install_line}")
separate_arguments(install_command UNIX_COMMAND "${install_line}")
execute_process(COMMAND ${install_command} WORKING_DIRECTORY "${clone}" RESULT_VARIABLE result OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${install_line} after the example alone: status ${result}\n${out}")
endif()
set(listed include/dmcodec.h ${LIBDIR}/libdmcodec.a ${LIBDIR}/libdmcodec.so.1 ${LIBDIR}/cmake/dmcodec/dmcodec-config.cmake
    ${LIBDIR}/pkgconfig/dmcodec.pc)
foreach(program ${PROGRAMS})
  list(APPEND listed bin/${program} share/man/man1/${program}.1)
endforeach()
foreach(file ${listed})
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "${install_line} after the example alone installed no ${file}")
  endif()
endforeach()

execute_process(COMMAND sh -c "${uninstall_line}" WORKING_DIRECTORY "${clone}" RESULT_VARIABLE result)
file(GLOB_RECURSE left LIST_DIRECTORIES true "${prefix}/*")
if(NOT result EQUAL 0 OR left)
  message(FATAL_ERROR "${uninstall_line}: status ${result}, left ${left}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
