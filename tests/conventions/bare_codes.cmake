# cmake -DQV_SOURCE_DIR=<tree> -DBASELINE=<file> -P bare_codes.cmake
#
# Product code names a result code by its table's row, never by a bare
# number: no "return -N;" in the C and C++ sources of the product's folders.
# The places that still return a bare -N (mostly the host's own "-1 failed"
# shape of a file descriptor, an index or a window call) are listed in
# BASELINE, one "<count> <path>" a line; a file not listed, or one with more
# than its count, fails, and so does a count that fell (the list is kept true,
# so it only ever shrinks). Fails with one line per fault.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/product_sources.cmake)
set(allowed "")
if(EXISTS "${BASELINE}")
  file(STRINGS "${BASELINE}" lines REGEX "^[0-9]+ ")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^([0-9]+) (.+)$" _ "${line}")
    set(allowed_${CMAKE_MATCH_2} ${CMAKE_MATCH_1})
    list(APPEND allowed "${CMAKE_MATCH_2}")
  endforeach()
endif()
set(faults "")
set(seen "")
qv_product_sources(sources "${QV_SOURCE_DIR}")
foreach(source IN LISTS sources)
  file(STRINGS "${QV_SOURCE_DIR}/${source}" hits REGEX "return -[0-9]+;")
  list(LENGTH hits n)
  if(n EQUAL 0)
    continue()
  endif()
  list(APPEND seen "${source}")
  if(NOT DEFINED allowed_${source})
    list(GET hits 0 first)
    string(STRIP "${first}" first)
    list(APPEND faults "${source}: returns a bare negative number (${first}); name it by its table's row")
  elseif(n GREATER allowed_${source})
    list(APPEND faults "${source}: ${n} bare negative returns, more than the ${allowed_${source}} of ${BASELINE}")
  elseif(n LESS allowed_${source})
    list(APPEND faults "${source}: ${n} bare negative returns, fewer than the ${allowed_${source}} of ${BASELINE}: lower its count")
  endif()
endforeach()
foreach(source IN LISTS allowed)
  if(NOT source IN_LIST seen)
    list(APPEND faults "${source}: listed in ${BASELINE} but has no bare negative return: remove its line")
  endif()
endforeach()
if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "${text}")
endif()
