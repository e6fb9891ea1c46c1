# The code table reader on a table whose meaning holds "//": the row is read
# whole, the trailing comment left out. -DGEN=qv_codes_gen -DROOT=folder -DOUT=file
execute_process(COMMAND ${GEN} ${OUT} ${ROOT} "fixture=quoted_slashes.h" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "qv_codes_gen exited ${rc}: ${err}")
endif()
file(READ ${OUT} table)
foreach(want IN ITEMS "{-7LL, \"fixture\", \"quoted_slashes.h\", \"kNamedLink\", \"see file://docs/codes.md for the list\""
                      "{-8LL, \"fixture\", \"quoted_slashes.h\", \"kPlain\", \"no slashes\"")
  string(FIND "${table}" "${want}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing row ${want} in:\n${table}")
  endif()
endforeach()
