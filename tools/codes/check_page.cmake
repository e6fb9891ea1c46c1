# cmake -DQVCODE=<qvcode> -DPAGE=<docs/codes.md> -P check_page.cmake
# The page of codes is qvcode's: it fails while the page in the tree differs
# from what the code tables give now.
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${QVCODE} --markdown OUTPUT_VARIABLE now RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "qvcode --markdown failed (${rc})")
endif()
if(NOT EXISTS "${PAGE}")
  message(FATAL_ERROR "${PAGE} is missing: cmake --build build --target codes_page writes it")
endif()
file(READ "${PAGE}" kept)
if(NOT kept STREQUAL now)
  message(FATAL_ERROR "${PAGE} is stale: the code tables changed; cmake --build build --target codes_page writes it anew")
endif()
