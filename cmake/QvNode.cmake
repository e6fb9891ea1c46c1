# Node-API modules, built with plain CMake against the headers of the machine's
# Node.js and the node-addon-api headers pinned by node/package.json (installed by
# `npm ci` in node/). Nothing is downloaded by the build itself.
#
#   QV_NODE_FOUND       node, its Node-API headers and node-addon-api were found
#   qv_node_api         interface target: include paths and the fixed NAPI_VERSION
#   qv_node_module(<target> SOURCES ... [LIBS ...])
#                       a MODULE "<target>.node" (no prefix); Node-API symbols stay
#                       unresolved and come from the host process; linked with
#                       `-z nodelete`: once loaded it stays for the life of the process
#   qv_node_test(<name> <file.js> [ENVIRONMENT k=v ...])
#                       ctest "node.<name>": `node --test <file.js>`, label "node";
#                       in an AddressSanitizer build the sanitizer runtime is preloaded
#                       into node (leak checks off: node itself is not instrumented)
#   qv_embed_file(<target> <function> <file> [DEPENDS <target>...])
#                       compiles the exact bytes of <file> into <target>, reachable as
#                       `std::span<const uint8_t> <function>()`
#   qv_source_paths(<target>)
#                       gives every source of <target> QV_SOURCE_FILE, its path relative
#                       to the source tree (log records name it, never a build path)

set(QV_NODE_FOUND FALSE)
set(QV_NODE_API_VERSION 8)
set(QV_NODE_PACKAGE_DIR ${CMAKE_SOURCE_DIR}/node)
set(QV_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake)

find_program(QV_NODE_EXECUTABLE node)
if(QV_NODE_EXECUTABLE)
  execute_process(COMMAND ${QV_NODE_EXECUTABLE} -p
      "require('path').resolve(process.execPath, '../../include/node')"
    OUTPUT_VARIABLE QV_NODE_INCLUDE_DIR OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  set(addon ${QV_NODE_PACKAGE_DIR}/node_modules/node-addon-api)
  if(NOT EXISTS ${addon}/napi.h)
    # A fresh tree: install the pinned package once (scripts/install-deps.sh does the same).
    find_program(QV_NPM_EXECUTABLE npm)
    if(QV_NPM_EXECUTABLE)
      message(STATUS "Installing the Node packages of node/package-lock.json")
      execute_process(COMMAND ${QV_NPM_EXECUTABLE} ci --no-audit --no-fund --prefer-offline
        WORKING_DIRECTORY ${QV_NODE_PACKAGE_DIR} OUTPUT_QUIET ERROR_QUIET)
    endif()
  endif()
  if(EXISTS ${QV_NODE_INCLUDE_DIR}/node_api.h AND EXISTS ${addon}/napi.h)
    set(QV_NODE_FOUND TRUE)
    set(QV_NODE_ADDON_API_DIR ${addon})
  endif()
endif()

if(NOT QV_NODE_FOUND)
  message(STATUS "Node-API modules and their tests skipped: node, its headers or node-addon-api "
                 "(npm ci in node/) not found")
  return()
endif()
message(STATUS "Node-API modules: ${QV_NODE_EXECUTABLE}, headers ${QV_NODE_INCLUDE_DIR}, NAPI_VERSION ${QV_NODE_API_VERSION}")

add_library(qv_node_api INTERFACE)
# Third-party headers (outside the tree's own include folders).
target_include_directories(qv_node_api SYSTEM INTERFACE ${QV_NODE_INCLUDE_DIR} $<BUILD_INTERFACE:${QV_NODE_ADDON_API_DIR}>)
target_compile_definitions(qv_node_api INTERFACE NAPI_VERSION=${QV_NODE_API_VERSION}
  NODE_ADDON_API_CPP_EXCEPTIONS NODE_ADDON_API_DISABLE_DEPRECATED)

# The sanitizer runtime that node must preload to host an instrumented module.
set(QV_NODE_TEST_ENVIRONMENT "")
if(QV_SANITIZE MATCHES "address")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
    OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  list(APPEND QV_NODE_TEST_ENVIRONMENT "LD_PRELOAD=${asan_runtime}"
    "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allocator_may_return_null=1")
endif()

function(qv_node_module target)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${M_SOURCES})
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".node")
  target_link_libraries(${target} PRIVATE qv_node_api ${M_LIBS})
  # Node unloads an addon when the last environment that loaded it ends; the
  # module's pool threads and process-wide state outlive every environment.
  target_link_options(${target} PRIVATE LINKER:-z,nodelete)
endfunction()

function(qv_node_test name file)
  cmake_parse_arguments(T "" "" "ENVIRONMENT" ${ARGN})
  get_filename_component(file "${file}" ABSOLUTE)
  # Each node process of the test runs under a private machine root.
  add_test(NAME node.${name} COMMAND ${QV_NODE_EXECUTABLE} --require ${PROJECT_SOURCE_DIR}/tests/machine_root/private_root.js
                                     --test --test-reporter=spec ${file})
  set_tests_properties(node.${name} PROPERTIES LABELS "node"
    ENVIRONMENT "${QV_NODE_TEST_ENVIRONMENT};${T_ENVIRONMENT}")
endfunction()

function(qv_embed_file target function file)
  cmake_parse_arguments(E "" "" "DEPENDS" ${ARGN})
  string(MAKE_C_IDENTIFIER "${target}_${function}" symbol)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${symbol}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${out} -DSYMBOL=${symbol}
            -DFUNCTION=${function} -P ${QV_EMBED_SCRIPT}
    DEPENDS ${file} ${E_DEPENDS} ${QV_EMBED_SCRIPT}
    COMMENT "Embedding ${file} into ${target}" VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

function(qv_source_paths target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  foreach(s IN LISTS sources)
    if(s MATCHES "^\\$<")
      continue()
    endif()
    get_filename_component(abs "${s}" ABSOLUTE BASE_DIR "${dir}")
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${abs}")
    file(RELATIVE_PATH in_build "${CMAKE_BINARY_DIR}" "${abs}")
    if(rel MATCHES "^\\.\\." OR NOT in_build MATCHES "^\\.\\.")
      continue()
    endif()
    set_property(SOURCE "${s}" DIRECTORY "${dir}" APPEND PROPERTY COMPILE_DEFINITIONS "QV_SOURCE_FILE=\"${rel}\"")
  endforeach()
endfunction()
