# dm_doc_block(): the first block fenced as LANGUAGE (```c, ```python)
# under a heading of a page, so that the tests run what a reader copies;
# dm_markdown_links(): the targets of a page's links, as a reader follows them;
# dm_table_rows(): the rows of a page's table.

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

# The rows of the table in TEXT whose head starts with HEAD ("| preset |"),
# the rest of the head and the rule first, up to the blank line after it;
# fails with MISSING where there is none. TEXT is without the square
# brackets and semicolons that would keep a CMake list from splitting.
function(dm_table_rows text head missing result)
  dm_text_after("${text}" "\n${head}" "${missing}" table)
  string(FIND "${table}" "\n\n" end)
  string(SUBSTRING "${table}" 0 ${end} table)
  string(REPLACE "\n" ";" rows "${table}")
  set(${result} "${rows}" PARENT_SCOPE)
endfunction()

function(dm_doc_block page heading language result)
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

# Each target as written, anchor included ("docs/building.md#the-presets").
function(dm_markdown_links text result)
  # Square brackets and semicolons would keep a CMake list from splitting, so
  # they go first.
  string(REPLACE "](" "<link>" text "${text}")
  string(REGEX REPLACE "[][;]" "" text "${text}")
  string(REGEX MATCHALL "<link>[^)]+" links "${text}")
  list(TRANSFORM links REPLACE "^<link>" "")
  set(${result} "${links}" PARENT_SCOPE)
endfunction()
