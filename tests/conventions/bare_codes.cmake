# cmake -DQV_SOURCE_DIR=<tree> -P bare_codes.cmake
#
# Product code names a result code by its table's row, never by a bare
# number. Over the C and C++ sources of the product's folders (comments and
# the text of string literals left out, statements read across lines), this
# refuses every spelling that gives a negative number as a code:
#
#   - a return of one: "return -3;", "return  -3 ;", "return (-3);";
#   - a branch of a conditional in a return: "return ok ? 0 : -3;";
#   - a template argument (Rows<-2900>);
#   - a branch of a conditional that sets a code ("rc = ok ? 0 : -3;");
# and, for a number below -1 (a -1 in a row or a definition is as often a
# sentinel: "no line", "no selection", an empty rectangle):
#   - a number beside a text, as a table row or a call gives a code and its
#     message: {-37, "illegal platen command"}, fail(-39, "...");
#   - a table row that opens with one ({-101, -101, -2801}) or that holds one
#     beside a named code ({rf::kWriteFailed, rf::kWriteFailed, -2811});
#   - a case label or a comparison ("case -4:", "rc == -4");
#   - a named constant, an enumerator or a member's default
#     ("kRenderNoMemory = -3", "int32_t create = -4;") outside the code tables.
#
# A host-shaped "-1 failed" is named too, by the host's constant or the
# helper's own; such a constant of -1 may stand in the helper's header. The
# code tables (QV_CODE_TABLES) are where the numbers stand. Fails with one
# line per spelling and file, naming its first.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/product_sources.cmake)

# The tables of result codes, one a deliverable (docs/architecture.md, "Result
# codes"): where the numbers stand, so the scan leaves them out.
set(QV_CODE_TABLES imaging/codes/include/imaging/img_codes.def modelapi/text/include/modelapi/codes.h
                   driver/codes/include/driver/codes.h printerlib/include/printerlib/codes.h bidi/include/bidi/error.h
                   platform/core/include/platform/host_constants.h viewer/text/include/viewer/codes.h
                   node/bidi/include/node/bidi/codes.h node/lib/include/node/lib/codes.h)

string(ASCII 31 sep)  # stands for ";" while the text is searched as one string
set(number "-[ ]*[0-9]+")
set(below "-[ ]*([2-9]|[1-9][0-9]+)")  # a number below -1
# Each rule: the spelling|what it is|hits it does not take (a regular
# expression over the hit, or nothing).
set(rules
    "return[ (]*${number}[ )]*${sep}|returns a bare negative number|"
    "return [^${sep}{}]*[?:][ (]*${number}[ )]*(:|${sep})|returns a bare negative number in a conditional|"
    "(code|Code|rc|result|Result|error|Error)[ ]*=[^=${sep}{}]*[?:][ (]*${number}[ )]*(:|${sep})|sets a code to a bare negative number in a conditional|"
    "<[ ]*${number}[ ]*>|gives a bare negative number as a template argument|"
    "${below}[ ]*,[ ]*(u8|u|U|L)?\"\"|gives a bare negative number beside its text|"
    # A row of numbers that are all negative (a row that mixes signs is arithmetic: coefficients, offsets).
    "[{][ ]*${below}[ ]*,[^{}]*[}]|opens a table row with a bare negative number|[{,][ ]*[0-9]"
    "[{][^{}()${sep}]*(code::|rf::|rop::|tvp::|extract::|kErr)[^{}()${sep}]*,[ ]*${below}[ ]*[,}]|gives a bare negative number beside a named code|"
    "(case[ (]*|[=!]=[ (]*)${below}[ )]*[:)&|?,${sep}]|compares a code with a bare negative number|")
# Outside the code tables; a loop's start is no code.
set(definition_rule
    "[^{}${sep}]*[A-Za-z_][A-Za-z0-9_]*[ ]*=[ (]*${below}[ )]*[,}${sep}]|defines a code below -1 outside its table|for[ ]*[(]")
# Negative numbers of the product that are no result code (file|the hit's text).
set(QV_NOT_CODES
    # The white choke's sentinel distance: no run reaches this far.
    "imaging/stage/src/cut_white.cpp|kNoReach = -1000000000"
    # The record walker's own answers, read only by its callers (no deliverable answers them).
    "imaging/records/include/records/record_framing.h|kFramingBadRecord = -2"
    "imaging/records/include/records/record_framing.h|kFramingAfterEnd = -3"
    "imaging/records/include/records/record_framing.h|kFramingBadPadding = -4"
    # A device lock's answer beside its descriptor, read only by the opener beside it.
    "platform/usb/src/device_file.cpp|kLockNotOpened = -2")

set(text "")
qv_product_sources(sources "${QV_SOURCE_DIR}")
list(REMOVE_ITEM sources ${QV_CODE_TABLES})
foreach(source IN LISTS sources)
  file(READ "${QV_SOURCE_DIR}/${source}" code)
  if(NOT code MATCHES "-[ \t\r\n]*[0-9]")
    continue()
  endif()
  qv_code_text(code "${code}" "${sep}")
  set(checks ${rules} "${definition_rule}")
  foreach(rule IN LISTS checks)
    string(REPLACE "|" ";" parts "${rule}")
    list(GET parts -1 unless)
    list(GET parts -2 what)
    list(REMOVE_AT parts -1 -2)
    list(JOIN parts "|" pattern)
    string(REGEX MATCHALL "${pattern}" found "${code}")
    set(hits "")
    foreach(hit IN LISTS found)
      string(REPLACE "${sep}" "" hit "${hit}")
      string(STRIP "${hit}" hit)
      if(NOT unless STREQUAL "" AND hit MATCHES "${unless}")
        continue()
      endif()
      set(known FALSE)
      foreach(exception IN LISTS QV_NOT_CODES)
        string(REPLACE "|" ";" e "${exception}")
        list(GET e 0 efile)
        list(GET e 1 etext)
        string(FIND "${hit}" "${etext}" at)
        if(efile STREQUAL source AND at GREATER -1)
          set(known TRUE)
        endif()
      endforeach()
      if(NOT known)
        # A definition is shown from its name.
        if(hit MATCHES "([A-Za-z_][A-Za-z0-9_.]*[ ]*=[ (]*${below})[ )]*[,}]?$")
          set(hit "${CMAKE_MATCH_1}")
        endif()
        list(APPEND hits "${hit}")
      endif()
    endforeach()
    list(LENGTH hits n)
    if(n EQUAL 0)
      continue()
    endif()
    list(GET hits 0 first)
    if(n EQUAL 1)
      string(APPEND text "  ${source}: ${what} (${first}): name it by its table's row\n")
    else()
      string(APPEND text "  ${source}: ${what} (${first}), ${n} in all: name each by its table's row\n")
    endif()
  endforeach()
endforeach()
if(text)
  message(FATAL_ERROR "${text}")
endif()
