# cmake -DQV_SOURCE_DIR=<tree> -P bare_codes.cmake
#
# Product code names a result code by its table's row, never by a bare
# number: no "return -N;" in the C and C++ sources of the product's folders.
# A host-shaped "-1 failed" (a descriptor, an index, a window call) is named
# too, by the host's constant or the helper's own. Fails with one line per
# file that holds one, naming its first.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/product_sources.cmake)
set(text "")
qv_product_sources(sources "${QV_SOURCE_DIR}")
foreach(source IN LISTS sources)
  file(STRINGS "${QV_SOURCE_DIR}/${source}" hits REGEX "return -[0-9]+;")
  list(LENGTH hits n)
  if(n EQUAL 0)
    continue()
  endif()
  list(GET hits 0 first)
  string(STRIP "${first}" first)
  if(n EQUAL 1)
    string(APPEND text "${source}: returns a bare negative number (${first}): name it by its table's row\n")
  else()
    string(APPEND text "${source}: returns a bare negative number (${first}), ${n} in all: name each by its table's row\n")
  endif()
endforeach()
if(text)
  message(FATAL_ERROR "${text}")
endif()
