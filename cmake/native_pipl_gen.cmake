# For cross builds: compiles tilvane_pipl_gen for the build machine with its own C++ compiler, as a
# build step, so that a fresh cross configure needs no separate native tree. Sets TILVANE_PIPL_GEN
# to the program and TILVANE_PIPL_GEN_DEPENDS to the file that rules using it must depend on.
# Include from the directory whose targets run the generator.

find_program(TILVANE_NATIVE_CXX NAMES c++ g++ clang++
  DOC "The build machine's C++ compiler, for tools that run during a cross build")
if(NOT TILVANE_NATIVE_CXX)
  message(FATAL_ERROR "No native C++ compiler for tilvane_pipl_gen; set TILVANE_NATIVE_CXX or TILVANE_PIPL_GEN")
endif()

set(TILVANE_PIPL_GEN ${CMAKE_CURRENT_BINARY_DIR}/native/tilvane_pipl_gen)
set(TILVANE_PIPL_GEN_DEPENDS ${TILVANE_PIPL_GEN})
add_custom_command(
  OUTPUT ${TILVANE_PIPL_GEN}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/native
  COMMAND ${TILVANE_NATIVE_CXX} -std=c++20 -O1 -Wall -Wextra
          -I${PROJECT_SOURCE_DIR} -I${PROJECT_SOURCE_DIR}/module
          ${PROJECT_SOURCE_DIR}/module/resources/pipl_gen.cpp -o ${TILVANE_PIPL_GEN}
  DEPENDS
    ${PROJECT_SOURCE_DIR}/module/resources/pipl_gen.cpp
    ${PROJECT_SOURCE_DIR}/module/resources/pipl.h
    ${PROJECT_SOURCE_DIR}/module/resources/plugin_identity.h
    ${PROJECT_SOURCE_DIR}/module/resources/version_resource.h
    ${PROJECT_SOURCE_DIR}/hostapi/pf_effect.h
    ${PROJECT_SOURCE_DIR}/hostapi/pf_pipl.h
  COMMENT "Building the native tilvane_pipl_gen"
  VERBATIM)
