# cmake -DQV_SOURCE_DIR=<tree> -P names.cmake
#
# Two naming rules of docs/architecture.md's conventions, over the C and C++
# sources of the product's folders (.c, .cpp, .h, .hpp, .inc):
#
#   - data members are camelCase (with a trailing underscore in classes): no
#     snake_case member ("open_called_", "file_name"). Every data member is
#     read: the declarations directly inside a class, struct or union body, in
#     headers and in the class bodies of sources alike (comments, string
#     literals and preprocessor lines left out; a member with a default, a
#     brace initializer, an array size or a bit-field width included; member
#     functions, types, using-declarations and friends are no data members);
#   - no header under an include/ folder names a g_ global (process-wide state
#     has internal linkage, or is shared through a header under the library's
#     own src/).
#
# The names a published interface fixes (a record's fields as the system's
# own headers give them, a name that JavaScript or an exported C interface
# sees) are kept as they are: they are listed once, below, with where they
# stand. Fails with one line per fault.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/product_sources.cmake)

# <file>|<member>: data members whose snake_case name a published interface fixes.
set(QV_FIXED_MEMBER_NAMES
    # The communication library's C records (the fields its published header gives).
    "bidi/include/bidi/qvbidi.h|ip_address" "bidi/include/bidi/qvbidi.h|subnet_mask"
    "bidi/include/bidi/qvbidi.h|default_gateway" "bidi/include/bidi/qvbidi.h|start_hours"
    "bidi/include/bidi/qvbidi.h|start_minutes" "bidi/include/bidi/qvbidi.h|stop_hours"
    "bidi/include/bidi/qvbidi.h|stop_minutes"
    # The Node module's copies of those records and of the parts-log head: the
    # library's field names, which the module's debug log lines print as they stand.
    "node/bidi/include/node/bidi/records.h|start_hours" "node/bidi/include/node/bidi/records.h|start_minutes"
    "node/bidi/include/node/bidi/records.h|stop_hours" "node/bidi/include/node/bidi/records.h|stop_minutes"
    "node/bidi/include/node/bidi/records.h|log_size" "node/bidi/include/node/bidi/records.h|digits_18_code"
    "node/bidi/include/node/bidi/records.h|serial_number")

string(ASCII 31 sep)  # stands for ";" while a file is read as one string

# A data member's name: a fault when it is snake_case and no published name.
macro(_qv_member source name)
  if("${name}" MATCHES "^[a-z][a-z0-9]*(_[a-z0-9]+)+_?$" AND NOT "${source}|${name}" IN_LIST QV_FIXED_MEMBER_NAMES)
    list(APPEND faults
         "${source}: snake_case member `${name}` (data members are camelCase, with a trailing underscore in classes)")
  endif()
endmacro()
set(faults "")
qv_product_sources(sources "${QV_SOURCE_DIR}")
foreach(source IN LISTS sources)
  file(READ "${QV_SOURCE_DIR}/${source}" code)
  if(source MATCHES "/include/")
    file(STRINGS "${QV_SOURCE_DIR}/${source}" lines REGEX "(^|[^A-Za-z0-9_])g_[a-z][A-Za-z0-9]*([^A-Za-z0-9_]|$)")
    foreach(line IN LISTS lines)
      string(STRIP "${line}" line)
      list(APPEND faults "${source}: a g_ global in a header under include/ (${line})")
    endforeach()
  endif()
  if(NOT code MATCHES "[a-z0-9]_[a-z0-9]")
    continue()
  endif()
  qv_code_text(code "${code}" "${sep}" WITHOUT_PREPROCESSOR)
  # Pieces that end at a brace or a semicolon, read with a stack of scopes.
  string(REGEX MATCHALL "[^{}${sep}]*[{}${sep}]" pieces "${code}")
  set(scopes "file")
  foreach(piece IN LISTS pieces)
    string(LENGTH "${piece}" n)
    math(EXPR last "${n} - 1")
    string(SUBSTRING "${piece}" ${last} 1 end)
    string(SUBSTRING "${piece}" 0 ${last} body)
    string(STRIP "${body}" body)
    list(GET scopes -1 scope)
    if(end STREQUAL "}")
      list(LENGTH scopes depth)
      if(depth GREATER 1)
        list(POP_BACK scopes)
      endif()
      continue()
    endif()
    if(scope STREQUAL "class")
      # What a member declaration begins with that is no part of its name.
      string(REGEX REPLACE "^((public|private|protected)[ ]*:[ ]*)+" "" body "${body}")
    endif()
    if(end STREQUAL "{")
      if(body MATCHES "(^|[ :])(class|struct|union)( [A-Za-z_][A-Za-z0-9_:<>, ]*)?( final)?([ ]*:[^()]*)?$"
         AND NOT body MATCHES "\\(")
        list(APPEND scopes "class")
      elseif(body MATCHES "(^| )enum( |$)" OR body MATCHES "(^| )namespace( |$)" OR body MATCHES "^extern \"\"$")
        list(APPEND scopes "other")
      elseif(scope STREQUAL "class" AND NOT body MATCHES "[()=]" AND body MATCHES "[A-Za-z_][A-Za-z0-9_]*$")
        # A member with a brace initializer: "int count{".
        string(REGEX MATCH "[A-Za-z_][A-Za-z0-9_]*$" name "${body}")
        _qv_member("${source}" "${name}")
        list(APPEND scopes "other")
      else()
        list(APPEND scopes "other")
      endif()
      continue()
    endif()
    # A declaration ended by ";" directly in a class body.
    if(NOT scope STREQUAL "class" OR body STREQUAL "")
      continue()
    endif()
    if(body MATCHES "^(using|friend|typedef|static_assert|template|enum|class|struct|union|operator)( |\\(|$)")
      continue()
    endif()
    # Up to a default, an array size or a bit-field width; a declaration with
    # a parameter list before that is a member function.
    string(REPLACE "::" "." head "${body}")
    foreach(round RANGE 8)
      if(NOT head MATCHES "<[^<>]*>")
        break()
      endif()
      string(REGEX REPLACE "<[^<>]*>" "" head "${head}")
    endforeach()
    string(REGEX REPLACE "[ ]*(=|\\[|:).*$" "" head "${head}")
    if(head MATCHES "[()]")
      continue()
    endif()
    # One declaration may name several: "int a, b_c".
    string(REPLACE "," ";" declarators "${head}")
    foreach(d IN LISTS declarators)
      string(REGEX MATCH "[A-Za-z_][A-Za-z0-9_]*[ ]*$" name "${d}")
      string(STRIP "${name}" name)
      _qv_member("${source}" "${name}")
    endforeach()
  endforeach()
endforeach()
if(faults)
  list(REMOVE_DUPLICATES faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "  ${text}")
endif()
