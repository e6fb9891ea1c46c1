# cmake -DQV_SOURCE_DIR=<tree> -P file_door.cmake
#
# Every file the product opens by a path goes through the file door
# (platform/file_door.h, docs/platform.md "The file door"): no fopen, no file
# stream, no open/openat/creat and no temporary-file maker anywhere else in
# the C and C++ sources of the product's folders. There is no baseline: the
# door's own sources and each exception below are named with the reason they
# may open a file themselves, and an exception that no longer opens anything
# fails the check too, so the list never keeps a stale entry. Fails with one
# line per file that opens a file beside the door, naming its first such line.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/product_sources.cmake)

# The door itself: its sources (file_door.cpp, checked_file.cpp, held_file.cpp, temp_file.cpp)
# make every system call through platform/internal/sys_calls.h, behind the fault seam; every
# temporary of the system is made by platform/temp_file.h.
set(door
    "platform/core/include/platform/internal/sys_calls.h|the system calls of the door, the lock and the socket, each behind the fault seam"
    "platform/core/src/file_door.cpp|the door's unnamed spill file, made without a name where the file system can")
# Files that open a file themselves, each with its reason.
set(exceptions
    "platform/sync/src/sync.cpp|named objects are shared memory: each is a file mapped by every holder, made and opened under the private namespace folder's descriptor without following links"
    "platform/sync/src/sync_namespace.cpp|the namespace folder's own lock, opened under its checked descriptor"
    "imaging/records/src/debug_copy.cpp|the debug copy appends under a folder descriptor it checked itself, never following a link, and only when the debug setting asks for it"
    "node/bidi/log.cpp|the Node logger's log file is a live log, written in place as lines come so that a reader can follow it, opened without waiting and cut only under its own lock, so a second logger of the same file keeps its lines"
    "platform/core/src/machine.cpp|ScopedMachineRoot makes the throwaway machine root of a test's process under the system's temporary folder and removes it whole with its scope"
    "installer/src/parking.cpp|a damaged parking record is set aside under its second name for a person to look at: the installer's state, never a temporary"
    "tools/resgen/resgen.cpp|a build tool: reads the tree's resource sources and writes the generated table the build asked for, and a failure fails the build")

foreach(entry IN LISTS door exceptions)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 file)
  list(APPEND allowed "${file}")
endforeach()

# A call that opens a file by a path, outside comments and texts: C stdio, the
# C++ file streams, the POSIX opens (::open, or open with O_ flags: a member
# named open is not one), the temporary-file makers, the whole-file helpers of
# libraries, and the calls that copy or cut a file by its path. Reasons hold
# no semicolon (it would split the entry).
set(opens
    "(^|[^A-Za-z0-9_])f(re)?open(64)?[ \t]*\\("
    "(^|[^A-Za-z0-9_])(std::)?(basic_)?[io]?fstream[^A-Za-z0-9_]"
    "(^|[^A-Za-z0-9_])(std::)?(basic_)?filebuf[^A-Za-z0-9_]"
    "(^|[^A-Za-z0-9_])::(open|openat|open64|openat2|creat|creat64)[ \t]*\\("
    "(^|[^A-Za-z0-9_:.>])(open|openat|open64|openat2|creat|creat64)[ \t]*\\(.*O_[A-Z]"
    "(^|[^A-Za-z0-9_])(mkstemps?|mkostemps?|tmpfile|tmpnam|tempnam)[ \t]*\\("
    "(^|[^A-Za-z0-9_])copy_file[ \t]*\\("
    "(^|[^A-Za-z0-9_])(fs|filesystem)::(copy|resize_file)[ \t]*\\("
    "(^|[^A-Za-z0-9_:.>])(truncate|truncate64)[ \t]*\\("
    "(^|[^A-Za-z0-9_])(gzopen|png_image_begin_read_from_file|png_image_write_to_file)[ \t]*\\(")
# A temporary made beside the door: a file put under its name by a rename or
# a link (written first under another name, as a temporary is: a call of
# rename or link, not a declaration or a member of that name), a folder made
# to be thrown away, a file made without a name. The door's temporaries are
# held and swept (platform/temp_file.h); these would be left for good by a
# process killed between the making and the placing.
set(temporaries
    "(^|[=(),!&|?;{}]|return)[ \t]*(::|std::)?(rename|renameat|renameat2|link|linkat)[ \t]*\\("
    "(^|[^A-Za-z0-9_])(fs|filesystem)::(rename|create_hard_link)[ \t]*\\("
    "(^|[^A-Za-z0-9_])mkdtemp[ \t]*\\("
    "(^|[^A-Za-z0-9_])O_TMPFILE([^A-Za-z0-9_]|$)")

set(text "")
set(used "")
qv_product_sources(sources "${QV_SOURCE_DIR}")
foreach(source IN LISTS sources)
  file(STRINGS "${QV_SOURCE_DIR}/${source}" lines)
  set(first "")
  set(kind "")
  set(count 0)
  foreach(line IN LISTS lines)
    # Comments say what the code does; only code opens files.
    string(REGEX REPLACE "//.*$" "" code "${line}")
    string(REGEX REPLACE "\"([^\"\\\\]|\\\\.)*\"" "\"\"" code "${code}")
    if(code MATCHES "^[ \t]*(\\*|#[ \t]*include)")
      continue()
    endif()
    set(found "")
    foreach(group IN ITEMS opens temporaries)
      foreach(pattern IN LISTS ${group})
        if(code MATCHES "${pattern}")
          set(found ${group})
          break()
        endif()
      endforeach()
      if(NOT found STREQUAL "")
        break()
      endif()
    endforeach()
    if(NOT found STREQUAL "")
      math(EXPR count "${count} + 1")
      if(first STREQUAL "")
        string(STRIP "${line}" first)
        set(kind ${found})
      endif()
    endif()
  endforeach()
  if(count EQUAL 0)
    continue()
  endif()
  if(source IN_LIST allowed)
    list(APPEND used "${source}")
    continue()
  endif()
  if(kind STREQUAL "opens")
    set(what "opens a file beside the file door")
    set(how "open it through platform/file_door.h")
    set(each "open each through platform/file_door.h")
  else()
    set(what "makes a temporary beside the file door")
    set(how "make it a held temporary of platform/temp_file.h")
    set(each "make each a held temporary of platform/temp_file.h")
  endif()
  if(count EQUAL 1)
    string(APPEND text "${source}: ${what} (${first}): ${how}\n")
  else()
    string(APPEND text "${source}: ${what} (${first}), ${count} in all: ${each}\n")
  endif()
endforeach()
# Only over the whole tree: a fixture holds none of the exceptions.
if(EXISTS "${QV_SOURCE_DIR}/platform/core/src/file_door.cpp")
  foreach(file IN LISTS allowed)
    if(NOT file IN_LIST used)
      string(APPEND text "${file}: named as an exception of the file door but opens no file: take it off the list\n")
    endif()
  endforeach()
endif()
if(text)
  message(FATAL_ERROR "${text}")
endif()
