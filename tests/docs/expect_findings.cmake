# Runs the docs check over the fixture tree, whose documents hold one stale claim of
# every kind, and compares its findings with expected.txt line by line.
# cmake -DCHECK=<qv_docs_check> -DFIXTURE=<fixture dir> -P expect_findings.cmake
execute_process(COMMAND ${CHECK} ${FIXTURE} ${FIXTURE}/out ${FIXTURE}/manifest.txt
                OUTPUT_VARIABLE found RESULT_VARIABLE rc)
file(READ ${FIXTURE}/expected.txt expected)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "the check answered ${rc} over the stale fixture, not 1:\n${found}")
endif()
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "findings differ from expected.txt.\nFound:\n${found}\nExpected:\n${expected}")
endif()
