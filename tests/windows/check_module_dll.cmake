# Checks the built Windows module with the binary tools, without loading it: a PE32+ x86-64 DLL
# whose only exports are the two entry points, which imports nothing but Windows' own DLLs, and
# which carries exactly one PIPL resource, id 16000, language 1033, equal byte for byte to the
# generated property list.
# Usage: cmake -DMODULE=<Tilvane.aex> -DPIPL=<Tilvane.pipl> -DOBJDUMP=<objdump> -DWRESTOOL=<wrestool>
#        -DWORK_DIR=<scratch dir> -P check_module_dll.cmake

cmake_policy(VERSION 3.25)

foreach(var MODULE PIPL OBJDUMP WRESTOOL WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_module_dll: ${var} is not set")
  endif()
endforeach()

set(failures "")
macro(fail text)
  string(APPEND failures "  ${text}\n")
endmacro()

# ---- Headers, exports and imports (objdump -p) ----------------------------------------------------
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "check_module_dll: ${OBJDUMP} -p ${MODULE} failed (${rc})")
endif()

if(NOT dump MATCHES "file format pei-x86-64")
  fail("not a PE32+ x86-64 image")
endif()
string(REGEX MATCH "Characteristics[^\n]*\n(([ \t]+[^\n]*\n)*)" characteristics "${dump}")
if(NOT characteristics MATCHES "DLL")
  fail("the image is not marked as a DLL")
endif()

# The export name table: "[Ordinal/Name Pointer] Table" followed by lines "\t[   0] Name".
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" at)
set(exports "")
if(at LESS 0)
  fail("no export name table")
else()
  string(SUBSTRING "${dump}" ${at} -1 table)
  string(REGEX MATCH "Table\n((\t\\[ *[0-9]+\\] [^\n]+\n)*)" table "${table}")
  # Brackets would confuse CMake's list splitting: keep only the names.
  string(REGEX REPLACE "\t\\[ *[0-9]+\\] ([^\n]+)\n" "\\1;" exports "${CMAKE_MATCH_1}")
  list(REMOVE_ITEM exports "")
endif()
list(SORT exports)
if(NOT exports STREQUAL "MainEntry;PluginDataEntryFunction2")
  fail("exports are [${exports}], expected exactly MainEntry and PluginDataEntryFunction2")
endif()

# Imports: only DLLs every Windows x64 installation has. A libstdc++, libgcc or winpthread DLL here
# would have to ship beside the module.
string(REGEX MATCHALL "DLL Name: [^\n]+" dll_lines "${dump}")
set(imports "")
foreach(line IN LISTS dll_lines)
  string(SUBSTRING "${line}" 10 -1 dll)
  string(STRIP "${dll}" dll)
  list(APPEND imports "${dll}")
  string(TOLOWER "${dll}" lower)
  if(NOT lower MATCHES "^(kernel32|msvcrt|ucrtbase|ntdll|advapi32|user32|ws2_32|bcrypt|api-ms-win-[a-z0-9-]+)\\.dll$")
    fail("imports ${dll}, which is not a Windows system DLL")
  endif()
endforeach()
if(NOT imports)
  fail("no import table found")
endif()

# ---- The PIPL resource (wrestool) ---------------------------------------------------------------
file(SIZE ${PIPL} pipl_size)
execute_process(COMMAND ${WRESTOOL} -l --type=PIPL ${MODULE} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
string(STRIP "${listing}" listing)
string(REGEX MATCHALL "[^\n]+" pipl_lines "${listing}")
list(LENGTH pipl_lines count)
if(NOT rc EQUAL 0 OR NOT count EQUAL 1)
  fail("expected exactly one PIPL resource, wrestool -l lists:\n${listing}")
elseif(NOT listing MATCHES "^--type='PIPL' --name=16000 --language=1033 \\[offset=0x[0-9a-f]+ size=([0-9]+)\\]$")
  fail("PIPL resource is not id 16000, language 1033: ${listing}")
elseif(NOT CMAKE_MATCH_1 EQUAL pipl_size)
  fail("PIPL resource has ${CMAKE_MATCH_1} bytes, the generated list ${pipl_size}")
endif()

file(MAKE_DIRECTORY ${WORK_DIR})
set(extracted ${WORK_DIR}/extracted.pipl)
execute_process(COMMAND ${WRESTOOL} -x --raw --type=PIPL --name=16000 --language=1033 ${MODULE}
  OUTPUT_FILE ${extracted} RESULT_VARIABLE rc)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${extracted} ${PIPL} RESULT_VARIABLE differ)
if(NOT rc EQUAL 0 OR NOT differ EQUAL 0)
  fail("the extracted PIPL resource differs from ${PIPL}")
endif()

message(STATUS "exports: ${exports}")
message(STATUS "imports: ${imports}")
message(STATUS "resource: ${listing}")
if(failures)
  message(FATAL_ERROR "check_module_dll: ${MODULE}\n${failures}")
endif()
