# cmake -DQV_SOURCE_DIR=<tree> -P liveness.cmake
#
# Whether work is still alive (a spool job, a writer's temporary, an install
# run, a module copy) is judged by a held lock (platform/held_file.h,
# docs/platform.md "Liveness by a held lock"), never by a process id: a pid is
# reused, names another process in another pid namespace, and tells nothing of
# a forked child that carries the work on. So the C and C++ sources of the
# product's folders neither probe a process by signal 0 (kill(pid, 0)), nor
# spell their process id into a name (a mark, a lock or socket name), nor
# read another process's /proc entry ("/proc/" and a pid: its stat, start time
# or command line); the process's own entries (/proc/self/..., /proc/meminfo)
# stay. Fails with one line per file, naming its first such line.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/product_sources.cmake)

# In code with its comments and texts left out: a signal-0 probe, or the
# process id spelled into a name another process would judge by.
set(probes "(^|[^A-Za-z0-9_])(::)?(kill|tgkill|pidfd_send_signal)[ \t]*\\(([^(),]|\\([^()]*\\))*,[ \t]*0[ \t]*\\)"
           "(^|[^A-Za-z0-9_])(std::)?to_string[ \t]*\\([ \t]*(::)?getpid[ \t]*\\([ \t]*\\)[ \t]*\\)")
# In the texts of the code: another process's /proc entry, by a pid joined to
# "/proc/", formatted into it or written in it.
set(entries "\"/proc/\"" "\"/proc/%" "\"/proc/[0-9]" "\"/proc/\\{")

set(text "")
qv_product_sources(sources "${QV_SOURCE_DIR}")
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
    foreach(pattern IN LISTS probes)
      if(code MATCHES "${pattern}")
        set(found TRUE)
        break()
      endif()
    endforeach()
    if(NOT found)
      foreach(pattern IN LISTS entries)
        if(withTexts MATCHES "${pattern}")
          set(found TRUE)
          break()
        endif()
      endforeach()
    endif()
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
  string(APPEND text "${source}: judges whether work is alive by a process id ${where}: hold a claim "
                     "(platform/held_file.h) and ask it\n")
endforeach()
if(text)
  message(FATAL_ERROR "${text}")
endif()
