# Renders the frame set with a cross build under its emulator (Wine, qemu) and compares every frame,
# byte for byte, with the native build's frames of the same names.
# Usage: cmake -DEMULATOR=<runner|its arguments> -DPROGRAM=<tilvane_frame_dump> -DMODULE=<the module>
#        -DOUT_DIR=<folder for the cross build's frames> -DREFERENCE_DIR=<the native frames>
#        [-DBUILD_NAME=Windows] [-DREFERENCE_NAME=Linux] -P compare_frames.cmake
cmake_policy(VERSION 3.25)
if(NOT DEFINED BUILD_NAME)
  set(BUILD_NAME Windows)
endif()
if(NOT DEFINED REFERENCE_NAME)
  set(REFERENCE_NAME Linux)
endif()

foreach(var EMULATOR PROGRAM MODULE OUT_DIR REFERENCE_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "compare_frames: ${var} is not set")
  endif()
endforeach()

file(GLOB reference_frames RELATIVE ${REFERENCE_DIR} ${REFERENCE_DIR}/*.raw)
if(NOT reference_frames)
  message(FATAL_ERROR "compare_frames: no ${REFERENCE_NAME} frames in ${REFERENCE_DIR}. Build the ${REFERENCE_NAME} tree "
    "first (scripts/test.sh builds build/ before the ${BUILD_NAME} tree) or point TILVANE_REFERENCE_FRAMES at "
    "the folder its tilvane_frame_dump wrote.")
endif()

file(REMOVE_RECURSE ${OUT_DIR})
file(MAKE_DIRECTORY ${OUT_DIR})
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${MODULE} ${OUT_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "compare_frames: ${PROGRAM} failed (${rc})")
endif()

file(GLOB windows_frames RELATIVE ${OUT_DIR} ${OUT_DIR}/*.raw)
list(SORT reference_frames)
list(SORT windows_frames)
if(NOT windows_frames STREQUAL reference_frames)
  set(only_linux ${reference_frames})
  list(REMOVE_ITEM only_linux ${windows_frames})
  set(only_windows ${windows_frames})
  list(REMOVE_ITEM only_windows ${reference_frames})
  message(FATAL_ERROR "compare_frames: the two builds wrote different frame sets\n"
    "  only ${REFERENCE_NAME}: ${only_linux}\n  only ${BUILD_NAME}: ${only_windows}")
endif()

set(differing "")
foreach(frame IN LISTS reference_frames)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${REFERENCE_DIR}/${frame} ${OUT_DIR}/${frame}
    RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    list(APPEND differing ${frame})
  endif()
endforeach()

# The host core's sine and cosine come from each platform's C library; when they disagree the
# module was given different inputs, which the message says.
set(trig host-trigonometry.bin)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${REFERENCE_DIR}/${trig} ${OUT_DIR}/${trig}
  RESULT_VARIABLE trig_differs)
set(trig_note "")
if(NOT trig_differs EQUAL 0)
  set(trig_note "\n  The hosts' sin/cos answers (${trig}) differ between the two C libraries at these angles, so "
    "the module was not given the same inputs.")
endif()

list(LENGTH reference_frames total)
if(differing)
  list(LENGTH differing count)
  list(JOIN differing "\n  " listing)
  message(FATAL_ERROR "compare_frames: ${count} of ${total} frames differ from the ${REFERENCE_NAME} build:\n  ${listing}${trig_note}")
endif()
if(trig_note)
  message(STATUS "compare_frames: note: the hosts' sin/cos answers differ, the frames do not")
endif()
message(STATUS "compare_frames: all ${total} frames equal the ${REFERENCE_NAME} build's, byte for byte")
