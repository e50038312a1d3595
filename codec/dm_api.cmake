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

# Writes to OUTPUT what JavaScript takes from the header: the statuses' names
# by value, the methods' names (DM_METHOD_PACK as 'pack') by value, with the
# earlier names of methods that the header keeps (DM_METHOD_BEST =
# DM_METHOD_SAMPLES as best: 'samples'), and the numbers that the calls take
# or give, and the grid of gains in dB that the header counts in quarters, as
# javascript/header.js holds them. Each enum counts from 0 up by one, so that
# a name is its value's index.
function(dm_header_js header output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${header}")
  file(READ "${header}" text)
  # Comments may hold braces and numbers.
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")
  set(lists "")
  foreach(enum status method)
    if(NOT text MATCHES "typedef enum dm_${enum} {([^}]*)}")
      message(FATAL_ERROR "${header} has no enum dm_${enum}")
    endif()
    set(body "${CMAKE_MATCH_1}")
    string(REGEX MATCHALL "DM_[A-Z0-9_]+ = [0-9]+" values "${body}")
    set(names "")
    set(expected 0)
    foreach(value ${values})
      string(REGEX MATCH "^(DM_[A-Z0-9_]+) = ([0-9]+)$" _ "${value}")
      if(NOT CMAKE_MATCH_2 EQUAL expected)
        message(FATAL_ERROR "${header}: ${CMAKE_MATCH_1} is ${CMAKE_MATCH_2}, where dm_${enum}'s values "
          "count from 0 up by one and JavaScript takes them so")
      endif()
      set(name ${CMAKE_MATCH_1})
      if(enum STREQUAL method)
        string(REGEX REPLACE "^DM_METHOD_" "" name ${name})
        string(TOLOWER ${name} name)
      endif()
      string(APPEND names "  '${name}',\n")
      math(EXPR expected "${expected} + 1")
    endforeach()
    string(APPEND lists "const ${enum}Names = [\n${names}];\n")
    string(REGEX MATCHALL "DM_[A-Z0-9_]+ = DM_[A-Z0-9_]+" aliases "${body}")
    if(enum STREQUAL method)
      set(method_aliases ${aliases})
    elseif(aliases)
      message(FATAL_ERROR "${header}: dm_${enum} names a value twice (${aliases}), which JavaScript does not take")
    endif()
  endforeach()
  set(old_names "")
  foreach(alias ${method_aliases})
    string(REGEX MATCH "^DM_METHOD_([A-Z0-9_]+) = DM_METHOD_([A-Z0-9_]+)$" _ "${alias}")
    string(TOLOWER "  ${CMAKE_MATCH_1}: '${CMAKE_MATCH_2}',\n" old_name)
    string(APPEND old_names "${old_name}")
  endforeach()
  string(APPEND lists "// Earlier names of methods, each with the method's name now.\n"
    "const oldMethodNames = {\n${old_names}};\n")
  set(numbers "")
  foreach(name DM_NO_GAIN DM_LOWEST_GAIN DM_SEARCH_MOST_TRIES)
    if(NOT text MATCHES "\n#define ${name} \\(?(-?[0-9]+)\\)?\n")
      message(FATAL_ERROR "${header} defines no number ${name}")
    endif()
    string(APPEND numbers "const ${name} = ${CMAKE_MATCH_1};\n")
  endforeach()
  string(APPEND numbers "// Gains in dB: from 0 down to lowestGainDb, in steps of gainStepDb.\n"
    "const gainStepDb = 0.25;\nconst lowestGainDb = DM_LOWEST_GAIN * gainStepDb;\n")
  file(CONFIGURE OUTPUT "${output}" @ONLY CONTENT
"// What JavaScript takes from dmcodec.h, as codec/dm_api.cmake writes it from
// the header: the build refuses a copy that differs.
${lists}${numbers}
export { statusNames, methodNames, oldMethodNames, DM_NO_GAIN, DM_LOWEST_GAIN, DM_SEARCH_MOST_TRIES, gainStepDb, lowestGainDb };
")
endfunction()
