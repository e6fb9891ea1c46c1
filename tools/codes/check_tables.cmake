# cmake -DQV_SOURCE_DIR=<tree> -DTABLES=<a;b...> -P check_tables.cmake
# Every table of result codes that the bare-codes check knows
# (tests/conventions/bare_codes.cmake, QV_CODE_TABLES) is read into qvcode's
# table (tools/codes/CMakeLists.txt): a new table cannot be left off the page.
cmake_minimum_required(VERSION 3.20)
file(READ "${QV_SOURCE_DIR}/tests/conventions/bare_codes.cmake" text)
string(REGEX MATCH "set\\(QV_CODE_TABLES([^)]*)\\)" found "${text}")
string(REGEX REPLACE "[ \t\r\n]+" ";" known "${CMAKE_MATCH_1}")
list(FILTER known EXCLUDE REGEX "^$")
if(NOT known)
  message(FATAL_ERROR "no QV_CODE_TABLES in tests/conventions/bare_codes.cmake")
endif()
set(text "")
foreach(table IN LISTS known)
  if(NOT table IN_LIST TABLES)
    string(APPEND text "${table}: a table of result codes that qvcode does not read: add it to tools/codes/CMakeLists.txt\n")
  endif()
endforeach()
if(text)
  message(FATAL_ERROR "${text}")
endif()
