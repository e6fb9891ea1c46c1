# cmake -DQV_SOURCE_DIR=<tree> -P names.cmake
#
# Two naming rules of docs/architecture.md's conventions, over the C and C++
# sources of the product's folders: data members are camelCase with a trailing
# underscore (no snake_case member such as "open_called_"), and no header under
# an include/ folder names a g_ global (process-wide state has internal
# linkage, or is shared through a header under the library's own src/).
# Fails with one line per fault.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/product_sources.cmake)
set(faults "")
qv_product_sources(sources "${QV_SOURCE_DIR}")
foreach(source IN LISTS sources)
  file(STRINGS "${QV_SOURCE_DIR}/${source}" members REGEX "[a-z][a-z0-9]*_[a-z0-9_]*[a-z0-9]_[;,). =[{}-]")
  foreach(line IN LISTS members)
    string(REGEX MATCH "[a-z][a-z0-9]*_[a-z0-9_]*[a-z0-9]_[;,). =[{}-]" hit "${line}")
    string(REGEX REPLACE ".$" "" hit "${hit}")
    list(APPEND faults "${source}: snake_case member `${hit}` (data members are camelCase with a trailing underscore)")
  endforeach()
  if(source MATCHES "/include/")
    file(STRINGS "${QV_SOURCE_DIR}/${source}" globals REGEX "(^|[^A-Za-z0-9_])g_[a-z][A-Za-z0-9]*([^A-Za-z0-9_]|$)")
    foreach(line IN LISTS globals)
      string(STRIP "${line}" line)
      list(APPEND faults "${source}: a g_ global in a header under include/ (${line})")
    endforeach()
  endif()
endforeach()
if(faults)
  list(REMOVE_DUPLICATES faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "${text}")
endif()
