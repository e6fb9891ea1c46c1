# qv_product_sources(<out> <tree>): the C and C++ sources of every extension (.c .cc .cpp
# .cxx .h .hh .hpp .hxx .inc .inl .ipp ...) of the product's folders under <tree>, relative to
# it, without node_modules. For a rule still written as a CMake scan of lines; the rules of
# the reader (reader/rules.h) read the same files.
function(qv_product_sources out tree)
  set(found "")
  foreach(folder platform imaging printerlib bidi modelapi driver viewer messenger installer node tools)
    if(NOT IS_DIRECTORY "${tree}/${folder}")
      continue()
    endif()
    set(patterns "")
    foreach(ext c cc cpp cxx c++ h hh hpp hxx h++ inc inl ipp tcc tpp ixx cppm)
      list(APPEND patterns "${tree}/${folder}/*.${ext}")
    endforeach()
    file(GLOB_RECURSE sources RELATIVE "${tree}" ${patterns})
    list(FILTER sources EXCLUDE REGEX "(^|/)node_modules/")
    list(APPEND found ${sources})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# qv_code_text(<out> <code> <separator> [WITHOUT_PREPROCESSOR]): C or C++ source
# text as the scans read it, one string: ";" replaced by <separator> (so the
# text is no list), the text of string and character literals and the comments
# left out (a literal stays as "" or ''), white space folded into single
# blanks; with WITHOUT_PREPROCESSOR the preprocessor lines left out too.
function(qv_code_text out code separator)
  cmake_parse_arguments(T "WITHOUT_PREPROCESSOR" "" "" ${ARGN})
  string(REPLACE ";" "${separator}" code "${code}")
  string(REPLACE "\\\\" "" code "${code}")
  string(REPLACE "\\\"" "" code "${code}")
  foreach(c IN ITEMS "\"" "{" "}" "${separator}")
    string(REPLACE "'${c}'" "''" code "${code}")
  endforeach()
  string(REGEX REPLACE "\"[^\"\n]*\"" "\"\"" code "${code}")
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " code "${code}")
  string(REGEX REPLACE "//[^\n]*" "" code "${code}")
  string(REGEX REPLACE "\\\\\n" " " code "${code}")
  if(T_WITHOUT_PREPROCESSOR)
    string(REGEX REPLACE "(^|\n)[ \t]*#[^\n]*" "\\1" code "${code}")
  endif()
  string(REGEX REPLACE "[ \t\r\n]+" " " code "${code}")
  set(${out} "${code}" PARENT_SCOPE)
endfunction()
