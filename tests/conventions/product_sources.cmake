# qv_product_sources(<out> <tree>): the C and C++ sources (.c .cpp .h .hpp .inc) of the
# product's folders under <tree>, relative to it, without node_modules.
function(qv_product_sources out tree)
  set(found "")
  foreach(folder platform imaging printerlib bidi modelapi driver viewer messenger installer node tools)
    if(NOT IS_DIRECTORY "${tree}/${folder}")
      continue()
    endif()
    file(GLOB_RECURSE sources RELATIVE "${tree}" "${tree}/${folder}/*.c" "${tree}/${folder}/*.cpp" "${tree}/${folder}/*.h"
         "${tree}/${folder}/*.hpp" "${tree}/${folder}/*.inc")
    list(FILTER sources EXCLUDE REGEX "(^|/)node_modules/")
    list(APPEND found ${sources})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
