# Export lists: one file per shared library names exactly what its dynamic symbol
# table exports. The version script and the export test are both made from it.
#
# List file format: one symbol a line; text after '#' is a comment; blank lines are
# ignored. Aliases (several names of one function) are simply listed each. A line
# "c++: <pattern>" is a glob over demangled C++ names (a C++ library's namespace,
# e.g. "c++: qv::platform::*"); such a library exports exactly the symbols its
# patterns match. Patterns take no ordinals.
#
#   qv_export_list(<target> <list file>)
#
# links <target> with a version script generated from the list ("global: names;
# local: *;"), relinks it when the list changes, and adds the ctest
# "exports.<target>", which compares `nm -D --defined-only` of the built file with
# the list (symbol versions and the linker's own symbols left out). The list is also
# stored in the library as the note section ".note.qv.exports" (the names in list
# order, each ending in a zero byte), from which platform/dynlib takes ordinals:
# ordinal n is the n-th name of the list.
set(QV_EXPORT_LIST_CHECK ${CMAKE_CURRENT_LIST_DIR}/check_exports.sh)

function(qv_export_list target list_file)
  get_filename_component(list_file "${list_file}" ABSOLUTE)
  file(STRINGS "${list_file}" lines)
  set(names "")
  set(patterns "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*$" "" line "${line}")
    string(STRIP "${line}" line)
    if(line MATCHES "^c\\+\\+:(.*)$")
      string(STRIP "${CMAKE_MATCH_1}" pattern)
      list(APPEND patterns "${pattern}")
    elseif(NOT line STREQUAL "")
      list(APPEND names "${line}")
    endif()
  endforeach()
  set(script "{\n")
  if(names OR patterns)
    string(APPEND script "  global:\n")
    foreach(n IN LISTS names)
      string(APPEND script "    ${n};\n")
    endforeach()
    if(patterns)
      string(APPEND script "    extern \"C++\" {\n")
      foreach(p IN LISTS patterns)
        # Unquoted, so the linker reads a glob; '?' stands for each blank.
        string(REPLACE " " "?" p "${p}")
        string(APPEND script "      ${p};\n")
      endforeach()
      string(APPEND script "    };\n")
    endif()
  endif()
  string(APPEND script "  local:\n    *;\n};\n")
  set(map "${CMAKE_CURRENT_BINARY_DIR}/${target}.map")
  file(GENERATE OUTPUT "${map}" CONTENT "${script}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${list_file}")
  # The export-list note: ELF note header, name "QvExports", the names.
  set(desc "")
  set(desc_size 0)
  foreach(n IN LISTS names)
    string(APPEND desc "\"${n}\\0\"\n")
    string(LENGTH "${n}" len)
    math(EXPR desc_size "${desc_size} + ${len} + 1")
  endforeach()
  math(EXPR desc_padded "(${desc_size} + 4) / 4 * 4")
  if(desc STREQUAL "")
    set(desc "\"\"")  # no names: the zero padding still has an initializer
  endif()
  set(note "${CMAKE_CURRENT_BINARY_DIR}/${target}_export_note.c")
  file(GENERATE OUTPUT "${note}" CONTENT
"/* Generated from ${list_file}: the export list in ordinal order. */
__attribute__((section(\".note.qv.exports\"), used, aligned(4))) static const struct {
  unsigned int namesz, descsz, type;
  char name[12];
  char desc[${desc_padded}];
} qv_export_note = {10, ${desc_size}, 1, \"QvExports\",
${desc}};
")
  target_sources(${target} PRIVATE "${note}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${map}")
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
  add_test(NAME exports.${target}
           COMMAND bash ${QV_EXPORT_LIST_CHECK} $<TARGET_FILE:${target}> ${list_file})
  set_tests_properties(exports.${target} PROPERTIES LABELS "exports")
endfunction()
