# Runs folder_map_check.cmake on small trees in WORK_DIR, each a way in which
# the includes and the map of the folders can disagree, and fails unless it
# refuses each with its message and passes each tree that keeps to the map.
cmake_minimum_required(VERSION 3.25)
set(failures "")

# A tree of top/ on mid/ on low/, and side/ on low/, with the case's
# ADDITIONS: "FILE:LINE" adds LINE to FILE, "map:ROW" a row to the map.
# EXPECTED is the message of the refusal, or empty for a tree that passes.
function(dm_case name additions expected)
  string(MAKE_C_IDENTIFIER "${name}" folder)
  set(tree "${WORK_DIR}/${folder}")
  file(REMOVE_RECURSE "${tree}")
  set(rows "| `low/` | l | nothing |\n| `mid/` | m | `low/` |\n| `top/` | t | `mid/`, `low/` |\n| `side/` | s | `low/` |\n")
  file(WRITE "${tree}/low/low.h" "#pragma once\n")
  file(WRITE "${tree}/side/side.h" "#include \"low.h\"\n")
  file(WRITE "${tree}/mid/mid.h" "#include \"low.h\"\n")
  file(WRITE "${tree}/mid/mid.cpp" "#include \"mid.h\"\n")
  file(WRITE "${tree}/top/top.cpp" "#include \"mid.h\"\n#include \"low.h\"\n")
  foreach(addition ${additions})
    string(REGEX MATCH "^([^:]+):(.*)$" whole "${addition}")
    if(CMAKE_MATCH_1 STREQUAL "map")
      string(APPEND rows "${CMAKE_MATCH_2}\n")
    else()
      file(APPEND "${tree}/${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}\n")
    endif()
  endforeach()
  file(WRITE "${tree}/docs/building.md"
    "# Building\n\n| folder | what it holds | what it may use |\n|---|---|---|\n${rows}\nThe rest of the page.\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CMAKE_CURRENT_LIST_DIR}/folder_map_check.cmake
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX REPLACE "[ \n]+" " " out "${out}")
  string(FIND "${out}" "${expected}" found)
  if(expected STREQUAL "" AND NOT result EQUAL 0)
    list(APPEND failures "${name}: refused, though it keeps to the map: ${out}")
  elseif(NOT expected STREQUAL "" AND (result EQUAL 0 OR found EQUAL -1))
    list(APPEND failures "${name}: not refused with \"${expected}\": ${out}")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

dm_case("a tree that keeps to the map" "" "")
dm_case("an include from a folder that its row leaves out" "low/low.h:#include \"mid.h\""
  "low/low.h includes mid.h of mid/, which the map does not let it use")
dm_case("a program's row, which lets its file use more"
  "map:| `mid/tool.cpp` | a program | `mid/`, `side/` |;mid/tool.cpp:#include \"side.h\"" "")
dm_case("a program's row, which the other files of its folder do not take"
  "map:| `mid/tool.cpp` | a program | `mid/`, `side/` |;mid/tool.cpp:#include \"side.h\";mid/mid.cpp:#include \"side.h\""
  "mid/mid.cpp includes side.h of side/, which the map does not let it use")
dm_case("rows that use one another in a circle" "map:| `low/` | l | `top/` |"
  "low/ uses itself through the folders that the map lets it use: a circle")
dm_case("a folder of code without a row" "extra/extra.c:// more"
  "extra/ holds code and has no row in the map of the folders")
dm_case("an include of no file of the sources" "top/top.cpp:#include \"gone.h\""
  "top/top.cpp includes gone.h, which is no file of the sources")
dm_case("a row that lets its folder use one without a row" "map:| `side/` | s | `lost/` |"
  "the map lets side/ use lost/, which has no row of its own")
dm_case("a row that says what it uses in other words" "map:| `side/` | s | the lowest folder |"
  "the map's row of side/ names what it may use as")

if(failures)
  list(JOIN failures "\n  " failures)
  message(FATAL_ERROR "The check of the map of the folders:\n  ${failures}")
endif()
