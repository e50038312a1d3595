# Packs the Windows build as a user downloads it, unpacks it into WORK_DIR,
# checks that every link of its README leads to a file in it, that each of
# PROGRAMS is stripped and carries VERSION in its version
# resource, runs the README's worked example from there with EMULATOR, and
# builds tests/consumer against the unpacked library, found through its
# CMake files and through pkg-config (consumer_check.cmake, whose other
# settings this is given).
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/unpacked")
execute_process(COMMAND "${CPACK}" -G ZIP -B "${WORK_DIR}" WORKING_DIRECTORY "${BUILD_DIR}"
                RESULT_VARIABLE result OUTPUT_QUIET)
file(GLOB zips "${WORK_DIR}/*.zip")
list(LENGTH zips count)
if(NOT result EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack -G ZIP: status ${result}, made '${zips}'")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${zips}" WORKING_DIRECTORY "${WORK_DIR}/unpacked"
                RESULT_VARIABLE result)
file(GLOB root LIST_DIRECTORIES true "${WORK_DIR}/unpacked/*")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${zips}")
endif()
set(shipped README.md LICENSE examples/ramp.raw)
foreach(program ${PROGRAMS})
  list(APPEND shipped bin/${program}.exe ${program}.txt)
endforeach()
foreach(file ${shipped})
  if(NOT EXISTS "${root}/${file}")
    message(FATAL_ERROR "${zips} holds no ${file}")
  endif()
endforeach()
# Every link of the README leads to a file in the zip.
include("${CMAKE_CURRENT_LIST_DIR}/doc_block.cmake")
file(READ "${root}/README.md" readme)
dm_markdown_links("${readme}" links)
foreach(link ${links})
  string(REGEX REPLACE "#.*" "" path "${link}")
  if(path AND NOT path MATCHES "^[a-z]+:" AND NOT EXISTS "${root}/${path}")
    message(FATAL_ERROR "README.md links to ${path}, which the zip does not hold")
  endif()
endforeach()
# The version resource's strings are UTF-16, little-endian.
function(dm_utf16 text out)
  string(HEX "${text}" hex)
  string(REGEX REPLACE "(..)" "\\100" hex "${hex}")
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()
file(GLOB binaries "${root}/bin/*.exe" "${root}/bin/*.dll")
foreach(binary ${binaries})
  execute_process(COMMAND "${OBJDUMP}" -h "${binary}" OUTPUT_VARIABLE sections COMMAND_ERROR_IS_FATAL ANY)
  if(sections MATCHES "\\.debug_")
    message(FATAL_ERROR "${binary} is not stripped:\n${sections}")
  endif()
endforeach()
foreach(program ${PROGRAMS})
  file(READ "${root}/bin/${program}.exe" bytes HEX)
  foreach(text "FileVersion" "${VERSION}" "${program}.exe")
    dm_utf16("${text}" hex)
    string(FIND "${bytes}" "${hex}0000" at)
    if(at LESS 0)
      message(FATAL_ERROR "${program}.exe has no version resource that says ${text}")
    endif()
  endforeach()
endforeach()
# No requests, font changes or overstrikes are left in the text.
string(ASCII 8 backspace)
string(ASCII 27 escape)
foreach(page ${PROGRAMS})
  file(READ "${root}/${page}.txt" text)
  if(NOT text MATCHES "\nEXIT STATUS\n" OR text MATCHES "\\.TH|\\\\f|${backspace}|${escape}")
    message(FATAL_ERROR "${page}.txt is not the manual page as plain text")
  endif()
endforeach()

# The worked example; the size line ends in CR LF there.
include("${CMAKE_CURRENT_LIST_DIR}/worked_example.cmake")
dm_check_worked_example(README "${root}/README.md" INPUT examples/ramp.raw WORK_DIR "${root}" LINE_END 0d0a
                        DMPACK ${EMULATOR} bin/DMPACK.exe DMEXPAND ${EMULATOR} bin/DMEXPAND.exe
                        DMBEST ${EMULATOR} bin/DMBEST.exe)

function(dm_build_consumer finder)
  set(FIND ${finder})
  set(PREFIX "${root}")
  set(WORK_DIR "${WORK_DIR}/consumer-${finder}")
  include("${CMAKE_CURRENT_LIST_DIR}/consumer_check.cmake")
endfunction()
dm_build_consumer(package)
dm_build_consumer(pkg-config)
file(REMOVE_RECURSE "${WORK_DIR}")
