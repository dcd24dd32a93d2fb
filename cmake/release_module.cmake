# The shipped Windows module as a release build: reproducible bytes and its debug information in a
# separate file. tilvane_release_module(<module target> <object library>) makes
#   - no build paths in the code or the debug information: the source tree is seen as /tilvane and
#     the build tree as /tilvane/build (the later map wins where both match, as the build tree may
#     lie inside the source tree);
#   - no link time in the PE header or the export table (--no-insert-timestamp writes 0);
#   - after each link, the debug sections and symbols moved into <module>.debug beside it and the module linked
#     to that file by name and CRC-32 (.gnu_debuglink), which gdb, addr2line and objdump follow.
# The resources carry no time either: windres writes 0 into every resource directory.

set(TILVANE_SPLIT_DEBUG_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/split_debug.cmake)

function(tilvane_release_module module objects)
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "The toolchain did not find objcopy for the target")
  endif()
  set(maps
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}=/tilvane
    -ffile-prefix-map=${PROJECT_BINARY_DIR}=/tilvane/build)
  target_compile_options(${objects} PRIVATE ${maps})
  target_compile_options(${module} PRIVATE ${maps})
  target_link_options(${module} PRIVATE -Wl,--no-insert-timestamp)
  # A change to the post-link step relinks the module, so that it runs again.
  set_property(TARGET ${module} APPEND PROPERTY LINK_DEPENDS ${TILVANE_SPLIT_DEBUG_SCRIPT})
  add_custom_command(TARGET ${module} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
      -DOBJCOPY=${CMAKE_OBJCOPY}
      -DMODULE=$<TARGET_FILE:${module}>
      -DDEBUG_FILE=$<TARGET_FILE:${module}>.debug
      -P ${TILVANE_SPLIT_DEBUG_SCRIPT}
    COMMENT "Moving the debug information of ${module} into its .debug file"
    VERBATIM)
endfunction()
