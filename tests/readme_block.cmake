# The first block fenced as LANGUAGE (```c, ```python) under HEADING of a
# page, so that the tests run what a reader copies. Included, it gives
# dm_readme_block(); run with -P, it writes the block to OUTPUT:
#   cmake -DREADME=... -DHEADING=... -DLANGUAGE=... -DOUTPUT=... -P readme_block.cmake
cmake_minimum_required(VERSION 3.20)

# What follows the first MARKER in TEXT; fails naming what is missing.
function(dm_text_after text marker missing result)
  string(FIND "${text}" "${marker}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${missing}")
  endif()
  string(LENGTH "${marker}" length)
  math(EXPR at "${at} + ${length}")
  string(SUBSTRING "${text}" ${at} -1 rest)
  set(${result} "${rest}" PARENT_SCOPE)
endfunction()

function(dm_readme_block page heading language result)
  file(READ "${page}" text)
  dm_text_after("${text}" "\n${heading}\n" "${page} has no heading '${heading}'" section)
  # Up to the next heading of the same level.
  string(FIND "${section}" "\n## " next)
  string(SUBSTRING "${section}" 0 ${next} section)
  dm_text_after("${section}" "\n```${language}\n" "${page} has no ```${language} block under '${heading}'" block)
  string(FIND "${block}" "\n```" close)
  if(close LESS 0)
    message(FATAL_ERROR "${page}: the ```${language} block under '${heading}' does not end")
  endif()
  math(EXPR close "${close} + 1")
  string(SUBSTRING "${block}" 0 ${close} block)
  set(${result} "${block}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE AND DEFINED OUTPUT)
  dm_readme_block("${README}" "${HEADING}" "${LANGUAGE}" block)
  file(WRITE "${OUTPUT}" "${block}")
endif()
