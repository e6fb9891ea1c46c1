# Shared build helpers.

# qv_add_subdirs(): add every direct child folder that has a CMakeLists.txt, in name order.
function(qv_add_subdirs)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# qv_collect_directories(<out> <dir>): <dir> and every folder below it that the
# configure added (call after they are all made).
function(qv_collect_directories out dir)
  set(found "${dir}")
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    qv_collect_directories(more "${sub}")
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# qv_collect_targets(<out> <dir>): every target made in <dir> and the folders
# below it (call after they are all made, e.g. deferred to the configure's end).
function(qv_collect_targets out dir)
  qv_collect_directories(dirs "${dir}")
  set(found "")
  foreach(d IN LISTS dirs)
    get_property(targets DIRECTORY "${d}" PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND found ${targets})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# qv_add_gtest(NAME SOURCES a.cpp ... LIBS x y ... [LABELS l ...])
# One GoogleTest program per library area; cases are discovered into CTest.
# Label "threads" marks programs that the ThreadSanitizer job runs as well.
# The program's main (qv_test_main, tests/machine_root) gives the process a
# private machine root before the first test.
function(qv_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} qv_test_main GTest::gtest GTest::gmock Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES LABELS "${T_LABELS}")
endfunction()

# qv_add_bench(NAME SOURCES a.cpp ... LIBS x y ...)
function(qv_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
endfunction()

# qv_deliverable(<target>): marks a shipped library or program; the map's Deliverables
# table (docs/architecture.md) must name it, which the "docs" test checks.
function(qv_deliverable target)
  set_property(GLOBAL APPEND PROPERTY QV_DELIVERABLES ${target})
endfunction()
