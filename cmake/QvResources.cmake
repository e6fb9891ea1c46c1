# Module resources: compile a module's UTF-8 resource source into its tables.
#
#   qv_add_resources(<target> <source> <register-function> [<file the source names>...])
#
# Image and data files that the source names (bitmap, resource ... file) are
# listed after the function so that changing them rebuilds the tables.
# runs tools/resgen at build time on <source> and adds the generated tables to
# <target>; the generated header "<register-function>.h" (in the target's include
# path) declares <register-function>(), which registers the module's tables with
# platform/resources. A bad source fails the build with its file and line.
function(qv_add_resources target source function)
  get_filename_component(source "${source}" ABSOLUTE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/resources/${target})
  set(cpp ${dir}/${function}.cpp)
  set(hdr ${dir}/${function}.h)
  add_custom_command(
    OUTPUT ${cpp} ${hdr}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND $<TARGET_FILE:qv_resgen> ${source} ${cpp} ${hdr} ${function}
    DEPENDS qv_resgen ${source} ${ARGN}
    COMMENT "Compiling resources ${source}"
    VERBATIM)
  target_sources(${target} PRIVATE ${cpp} ${hdr})
  # Only a static library passes the header on to the targets that link it.
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    target_include_directories(${target} PUBLIC ${dir})
  else()
    target_include_directories(${target} PRIVATE ${dir})
  endif()
  target_link_libraries(${target} PUBLIC qv_platform_resources)
endfunction()
