# Disassembles the arm64 module and fails if it is not AArch64 code or if any instruction fuses a
# multiplication with an addition or subtraction (one rounding where the formulas have two).
# Usage: cmake -DMODULE=<Tilvane.so> -DOBJDUMP=<aarch64 objdump> -DWORK_DIR=<folder> -P check_module_code.cmake
cmake_policy(VERSION 3.25)

foreach(var MODULE OBJDUMP WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_module_code: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${MODULE}
  OUTPUT_FILE ${WORK_DIR}/module.dis RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "check_module_code: ${OBJDUMP} -d ${MODULE} failed (${rc})")
endif()
file(STRINGS ${WORK_DIR}/module.dis format REGEX "file format ")
if(NOT format MATCHES "elf64-littleaarch64")
  message(FATAL_ERROR "check_module_code: ${MODULE} is not an AArch64 module: ${format}")
endif()

# Scalar fmadd, fmsub, fnmadd, fnmsub and vector fmla, fmls, by element or not.
file(STRINGS ${WORK_DIR}/module.dis fused REGEX "\t(fn?m(add|sub)|fml[as])[ \t]")
list(LENGTH fused count)
if(count GREATER 0)
  list(JOIN fused "\n  " listing)
  message(FATAL_ERROR "check_module_code: ${count} fused multiply-add instructions in ${MODULE}:\n  ${listing}")
endif()
file(STRINGS ${WORK_DIR}/module.dis instructions REGEX "^ +[0-9a-f]+:\t")
list(LENGTH instructions total)
message(STATUS "check_module_code: AArch64 module, ${total} instructions, none fused")
