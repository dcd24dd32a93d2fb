# Moves a linked module's debug sections into a separate file and links the module to it.
# Usage: cmake -DOBJCOPY=<objcopy> -DMODULE=<module> -DDEBUG_FILE=<module>.debug -P split_debug.cmake
# On any failure both files are removed, so that a half-processed module is never taken for a
# finished one by the next build.

cmake_policy(VERSION 3.25)

foreach(var OBJCOPY MODULE DEBUG_FILE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "split_debug: ${var} is not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    file(REMOVE ${MODULE} ${DEBUG_FILE})
    message(FATAL_ERROR "split_debug: `${ARGN}` failed (${rc}); removed ${MODULE}")
  endif()
endfunction()

# objcopy stamps the PE header of what it writes with the current time unless SOURCE_DATE_EPOCH gives
# one: 0, as the linker wrote it.
set(ENV{SOURCE_DATE_EPOCH} 0)

# The debug link names the file without its folder; the file must keep this name to be found.
run(${OBJCOPY} --only-keep-debug ${MODULE} ${DEBUG_FILE})
# Everything but what the loader needs goes: the debug sections and the COFF symbol table, which a
# PE image never uses; both stay in the debug file.
run(${OBJCOPY} --strip-all --add-gnu-debuglink=${DEBUG_FILE} ${MODULE})
