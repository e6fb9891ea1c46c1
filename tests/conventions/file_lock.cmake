# cmake -DQV_SOURCE_DIR=<tree> -P file_lock.cmake
#
# Every lock the product takes on a file is taken by the one lock piece
# (platform/file_lock.h, docs/platform.md "The lock piece"): a wait with a
# bound, retried through signals, a lock file that cannot be taken failing
# the call. So the C and C++ sources of the product's folders call no flock,
# no lockf and no fcntl record lock (F_SETLK, F_SETLKW, F_GETLK and their
# open-file-description forms) beside it. The piece's own sources are the one
# exception, with their reason. Fails with one line per file, naming its
# first such line.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/product_sources.cmake)

# The rule: the piece's own files, and the spellings of a lock call in code.
set(piece
    "platform/core/src/file_lock.cpp|the lock piece itself: its waits, tries and unlocks"
    "platform/core/include/platform/internal/sys_calls.h|the system calls of the door, the lock and the socket, each behind the fault seam")
set(locks "(^|[^A-Za-z0-9_.>])(::)?(flock|lockf|lockf64)[ \t]*\\("
          "(^|[^A-Za-z0-9_])F_(OFD_)?(SETLK|SETLKW|GETLK)(64)?([^A-Za-z0-9_]|$)")

foreach(entry IN LISTS piece)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 file)
  list(APPEND allowed "${file}")
endforeach()

set(text "")
qv_product_sources(sources "${QV_SOURCE_DIR}")
foreach(source IN LISTS sources)
  if(source IN_LIST allowed)
    continue()
  endif()
  file(STRINGS "${QV_SOURCE_DIR}/${source}" lines)
  set(first "")
  set(count 0)
  foreach(line IN LISTS lines)
    # Comments and texts say what the code does; only code locks.
    string(REGEX REPLACE "//.*$" "" code "${line}")
    string(REGEX REPLACE "\"([^\"\\\\]|\\\\.)*\"" "\"\"" code "${code}")
    if(code MATCHES "^[ \t]*(\\*|#[ \t]*include)")
      continue()
    endif()
    foreach(pattern IN LISTS locks)
      if(code MATCHES "${pattern}")
        math(EXPR count "${count} + 1")
        if(first STREQUAL "")
          string(STRIP "${line}" first)
        endif()
        break()
      endif()
    endforeach()
  endforeach()
  if(count EQUAL 0)
    continue()
  endif()
  set(where "(${first})")
  if(count GREATER 1)
    set(where "(${first}), ${count} in all")
  endif()
  string(APPEND text "${source}: takes a lock beside the lock piece ${where}: take it through platform/file_lock.h\n")
endforeach()
if(text)
  message(FATAL_ERROR "${text}")
endif()
