# The calls of include/dmcodec.h, its DM_API declarations being the one list
# of them: the version map, the WebAssembly modules' exports and the exports
# check all come from here. Each declaration ends with the library version
# that brought the call, as in
#   DM_API size_t dm_packed_length(size_t sample_count); /* since 1.0 */
# and keeps its shared library version node (DMCODEC_1, DMCODEC_1.1, ...)
# for good: a symbol's version is what a linked program binds to.

# Sets NAMES to the calls in the header's order and NODES to each one's
# version node.
function(dm_api_calls header names_var nodes_var)
  # What is made from the calls is made again when the header changes.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${header}")
  file(READ "${header}" text)
  # The semicolons that end declarations would split a CMake list.
  string(REPLACE ";" "@" text "${text}")
  string(REGEX MATCH "#define DM_VERSION_MAJOR ([0-9]+)" _ "${text}")
  set(library_version ${CMAKE_MATCH_1})
  string(REGEX MATCH "#define DM_VERSION_MINOR ([0-9]+)" _ "${text}")
  string(APPEND library_version .${CMAKE_MATCH_1})
  string(REGEX MATCHALL "(^|\n)DM_API [^@]*@[^\n]*" declarations "${text}")
  set(names "")
  set(nodes "")
  foreach(declaration ${declarations})
    string(REGEX MATCH "(dm_[a-z0-9_]+)\\(" _ "${declaration}")
    set(name ${CMAKE_MATCH_1})
    if(NOT declaration MATCHES "@ +/\\* since ([0-9]+)\\.([0-9]+) \\*/$")
      message(FATAL_ERROR "${header}: ${name} needs the version that brings it after its declaration, "
        "as /* since ${library_version} */")
    endif()
    if("${CMAKE_MATCH_1}.${CMAKE_MATCH_2}" VERSION_GREATER library_version)
      message(FATAL_ERROR "${header}: ${name} is since ${CMAKE_MATCH_1}.${CMAKE_MATCH_2}, "
        "after the library's own version ${library_version}")
    endif()
    if(CMAKE_MATCH_2 EQUAL 0)
      list(APPEND nodes DMCODEC_${CMAKE_MATCH_1})
    else()
      list(APPEND nodes DMCODEC_${CMAKE_MATCH_1}.${CMAKE_MATCH_2})
    endif()
    list(APPEND names ${name})
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "${header} declares no DM_API call")
  endif()
  set(${names_var} ${names} PARENT_SCOPE)
  set(${nodes_var} ${nodes} PARENT_SCOPE)
endfunction()

# Writes the shared library's version script to OUTPUT: one node for each
# version, oldest first, each after the one before it, and every other name
# local.
function(dm_version_map header output)
  dm_api_calls("${header}" names nodes)
  set(versions ${nodes})
  list(REMOVE_DUPLICATES versions)
  list(SORT versions COMPARE NATURAL)
  set(map "")
  set(previous "")
  foreach(version ${versions})
    if(previous)
      string(APPEND map "\n")
    endif()
    string(APPEND map "${version} {\n  global:\n")
    foreach(name node IN ZIP_LISTS names nodes)
      if(node STREQUAL version)
        string(APPEND map "    ${name};\n")
      endif()
    endforeach()
    if(previous)
      string(APPEND map "} ${previous};\n")
    else()
      string(APPEND map "  local: *;\n};\n")
    endif()
    set(previous ${version})
  endforeach()
  file(CONFIGURE OUTPUT "${output}" CONTENT "${map}" @ONLY)
endfunction()
