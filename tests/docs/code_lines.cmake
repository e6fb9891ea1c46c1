# cmake -DQV_SOURCE_DIR=<tree> -P code_lines.cmake
#
# For each subsystem document (docs/*.md but the map, architecture.md, and its
# feature index, feature-index.md), every
# "## " or "### " section with text of its own, other than "Departures",
# must open with a line starting "Code:" (the first non-blank line after the
# heading), and each backticked name with a slash on such a line must be a
# file of the tree (not a folder), relative to its root. Fails with one line per
# fault.
file(GLOB documents ${QV_SOURCE_DIR}/docs/*.md)
set(faults "")
foreach(document IN LISTS documents)
  get_filename_component(name ${document} NAME)
  if(name STREQUAL "architecture.md" OR name STREQUAL "feature-index.md")
    continue()
  endif()
  # One list element a line: the list separator and brackets in the text
  # are masked first, so they stay inside their line.
  file(READ ${document} text)
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<open>" text "${text}")
  string(REPLACE "]" "<close>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(section "")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^###? ")
      # A heading followed at once by another one only groups its subsections.
      set(section "${line}")
      if(line MATCHES "^## Departures")
        set(section "")
      endif()
    elseif(NOT section STREQUAL "" AND NOT line MATCHES "^[ \t]*$")
      if(line MATCHES "^Code: ")
        string(REGEX MATCHALL "`[^`]+`" names "${line}")
        foreach(quoted IN LISTS names)
          string(REGEX REPLACE "^`(.*)`$" "\\1" path "${quoted}")
          if(path MATCHES "/" AND NOT EXISTS "${QV_SOURCE_DIR}/${path}")
            list(APPEND faults "${name}:${number}: ${path} is not in the tree")
          elseif(path MATCHES "/" AND IS_DIRECTORY "${QV_SOURCE_DIR}/${path}")
            list(APPEND faults "${name}:${number}: ${path} is a folder; a Code: line names files")
          endif()
        endforeach()
      else()
        list(APPEND faults "${name}: section \"${section}\" does not open with a Code: line")
      endif()
      set(section "")
    endif()
  endforeach()
  if(NOT section STREQUAL "")
    list(APPEND faults "${name}: section \"${section}\" does not open with a Code: line")
  endif()
endforeach()
if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "${text}")
endif()
