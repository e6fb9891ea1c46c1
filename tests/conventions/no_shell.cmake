# cmake -DQV_SOURCE_DIR=<tree> -P no_shell.cmake
#
# No program of the tree starts another through a shell: a shell reads the
# paths and names it is handed (an apostrophe ends a quote, a ";" or "$(...)"
# runs a command), so every child runs from an argument vector
# ("platform/process.h": SpawnProcess, RunProcess). The C and C++ sources of the
# product's folders, the tools, the examples and the benchmarks call neither
# system() nor popen(), and hand no shell a command line ("sh", "-c" in an
# argument vector, "sh -c ..." in a text). Fails with one line per file, naming
# its first such line. Exceptions: none.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/product_sources.cmake)

# In code, with its comments and texts left out: the C library's shell calls.
set(calls "(^|[^A-Za-z0-9_.>])(std::|::)?(system|popen)[ \t]*\\(")
# A function or member of that name declared with its type is no call.
set(declared "(^|[^A-Za-z0-9_])(int|bool|void|auto|char|long|unsigned|[A-Z][A-Za-z0-9_]*)[ \t*&]+(system|popen)[ \t]*\\(")
# In the texts of the code: a shell handed a command line.
set(shells "\"(/usr)?(/bin/)?(ba|da|z)?sh\"[ \t]*,[ \t]*\"-c\"" "\"(/usr)?(/bin/)?(ba|da|z)?sh -c[ \"]")

qv_product_sources(sources "${QV_SOURCE_DIR}")
foreach(folder examples bench)
  if(IS_DIRECTORY "${QV_SOURCE_DIR}/${folder}")
    file(GLOB_RECURSE more RELATIVE "${QV_SOURCE_DIR}" "${QV_SOURCE_DIR}/${folder}/*.c" "${QV_SOURCE_DIR}/${folder}/*.cpp"
         "${QV_SOURCE_DIR}/${folder}/*.h" "${QV_SOURCE_DIR}/${folder}/*.hpp" "${QV_SOURCE_DIR}/${folder}/*.inc")
    list(FILTER more EXCLUDE REGEX "(^|/)node_modules/")
    list(APPEND sources ${more})
  endif()
endforeach()

set(text "")
foreach(source IN LISTS sources)
  file(STRINGS "${QV_SOURCE_DIR}/${source}" lines)
  set(first "")
  set(count 0)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "//.*$" "" withTexts "${line}")
    if(withTexts MATCHES "^[ \t]*(\\*|#[ \t]*include)")
      continue()
    endif()
    string(REGEX REPLACE "\"([^\"\\\\]|\\\\.)*\"" "\"\"" code "${withTexts}")
    set(found FALSE)
    if(code MATCHES "${calls}" AND NOT code MATCHES "${declared}")
      set(found TRUE)
    endif()
    foreach(pattern IN LISTS shells)
      if(withTexts MATCHES "${pattern}")
        set(found TRUE)
      endif()
    endforeach()
    if(found)
      math(EXPR count "${count} + 1")
      if(first STREQUAL "")
        string(STRIP "${line}" first)
      endif()
    endif()
  endforeach()
  if(count EQUAL 0)
    continue()
  endif()
  set(where "(${first})")
  if(count GREATER 1)
    set(where "(${first}), ${count} in all")
  endif()
  string(APPEND text "${source}: starts a program through a shell ${where}: run it from an argument vector "
                     "(platform/process.h)\n")
endforeach()
if(text)
  message(FATAL_ERROR "${text}")
endif()
