# Checks the built Windows module with the binary tools, without loading it: a PE32+ x86-64 DLL
# whose only exports are the two entry points, which imports nothing but Windows' own DLLs, and
# which carries exactly two resources: the PIPL, id 16000, language 1033, equal byte for byte to the
# generated property list, and the version resource (read back under Wine by its own test); and which
# ships in release form: no debug sections, no symbols, no build path, a debug link to its debug file.
# Usage: cmake -DMODULE=<Tilvane.aex> -DDEBUG_FILE=<Tilvane.aex.debug> -DPIPL=<Tilvane.pipl>
#        -DOBJDUMP=<objdump> -DADDR2LINE=<addr2line> -DWRESTOOL=<wrestool> -DSOURCE_DIR=<source tree>
#        -DBINARY_DIR=<build tree> -DWORK_DIR=<scratch dir> -P check_module_dll.cmake

cmake_policy(VERSION 3.25)

foreach(var MODULE DEBUG_FILE PIPL OBJDUMP ADDR2LINE WRESTOOL SOURCE_DIR BINARY_DIR WORK_DIR)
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

# Every resource: the PIPL and the version resource (type 16, id 1), both English (United States).
execute_process(COMMAND ${WRESTOOL} -l ${MODULE} OUTPUT_VARIABLE all_resources)
string(REGEX REPLACE " \\[[^]\n]*\\]" "" all_resources "${all_resources}")
string(STRIP "${all_resources}" all_resources)
set(expected_resources "--type='PIPL' --name=16000 --language=1033\n--type=16 --name=1 --language=1033")
if(NOT all_resources STREQUAL expected_resources)
  fail("resources are\n${all_resources}\nexpected\n${expected_resources}")
endif()

file(MAKE_DIRECTORY ${WORK_DIR})
set(extracted ${WORK_DIR}/extracted.pipl)
execute_process(COMMAND ${WRESTOOL} -x --raw --type=PIPL --name=16000 --language=1033 ${MODULE}
  OUTPUT_FILE ${extracted} RESULT_VARIABLE rc)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${extracted} ${PIPL} RESULT_VARIABLE differ)
if(NOT rc EQUAL 0 OR NOT differ EQUAL 0)
  fail("the extracted PIPL resource differs from ${PIPL}")
endif()

# ---- Release form: no debug sections or symbols, a debug link that resolves ----------------------
execute_process(COMMAND ${OBJDUMP} -h ${MODULE} OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
string(REGEX MATCHALL "\n +[0-9]+ ([^ \n]+)" section_lines "${sections}")
set(section_names "")
foreach(line IN LISTS section_lines)
  string(REGEX REPLACE "^\n +[0-9]+ " "" name "${line}")
  list(APPEND section_names "${name}")
  if(name MATCHES "^\\.z?debug")
    fail("the shipped module carries the debug section ${name}")
  endif()
endforeach()
list(FILTER section_names INCLUDE REGEX "^\\.gnu_debuglink$")
list(LENGTH section_names links)
if(NOT links EQUAL 1)
  fail("expected one .gnu_debuglink section, found ${links}")
endif()
if(NOT characteristics MATCHES "symbols stripped")
  fail("the image carries a COFF symbol table")
endif()

get_filename_component(debug_name ${DEBUG_FILE} NAME)
execute_process(COMMAND ${OBJDUMP} --dwarf=links ${MODULE} OUTPUT_VARIABLE links_dump ERROR_VARIABLE links_errors)
if(NOT links_dump MATCHES "Separate debug info file: ([^\n]+)\n" OR NOT CMAKE_MATCH_1 STREQUAL debug_name)
  fail("the debug link does not name ${debug_name}:\n${links_dump}")
endif()

# A crash address in either entry point resolves, through the link (name and CRC-32 checked by
# addr2line), to its function and source file as seen from /tilvane; the module alone knows nothing.
string(REGEX MATCH "ImageBase[ \t]+([0-9a-fA-F]+)" _ "${dump}")
set(image_base "0x${CMAKE_MATCH_1}")
string(REGEX MATCHALL "\\+base\\[ *[0-9]+\\] [0-9a-fA-F]+ Export RVA" rva_lines "${dump}")
set(addresses "")
foreach(line IN LISTS rva_lines)
  string(REGEX REPLACE "^.*\\] ([0-9a-fA-F]+) Export RVA$" "\\1" rva "${line}")
  math(EXPR address "${image_base} + 0x${rva}" OUTPUT_FORMAT HEXADECIMAL)
  list(APPEND addresses ${address})
endforeach()
get_filename_component(module_name ${MODULE} NAME)
file(COPY ${MODULE} DESTINATION ${WORK_DIR}/alone)
foreach(address IN LISTS addresses)
  execute_process(COMMAND ${ADDR2LINE} -f -e ${MODULE} ${address} OUTPUT_VARIABLE where OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE "\n" " at " where "${where}")
  if(NOT where MATCHES "^MainEntry at /tilvane/module/entry/main_entry\\.cpp:[0-9]+$"
     AND NOT where MATCHES "^PluginDataEntryFunction2 at /tilvane/module/entry/registration\\.cpp:[0-9]+$")
    fail("address ${address} of an export resolves to '${where}'")
  endif()
  list(APPEND resolved "${where}")
  execute_process(COMMAND ${ADDR2LINE} -f -e ${WORK_DIR}/alone/${module_name} ${address}
    OUTPUT_VARIABLE where_alone OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT where_alone MATCHES "^\\?\\?\n\\?\\?:[?0]+$")
    fail("without its debug file, address ${address} still resolves to '${where_alone}'")
  endif()
endforeach()
list(LENGTH resolved resolved_count)
if(NOT resolved_count EQUAL 2)
  fail("expected two export addresses, found [${addresses}]")
endif()

# No build path in the shipped bytes or the debug file.
foreach(file ${MODULE} ${DEBUG_FILE})
  foreach(dir ${SOURCE_DIR} ${BINARY_DIR})
    string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" pattern "${dir}")
    file(STRINGS ${file} hits REGEX "${pattern}" LIMIT_COUNT 1)
    if(hits)
      fail("${file} holds the build path ${dir}: ${hits}")
    endif()
  endforeach()
endforeach()

message(STATUS "exports: ${exports}")
message(STATUS "imports: ${imports}")
message(STATUS "resource: ${listing}")
if(failures)
  message(FATAL_ERROR "check_module_dll: ${MODULE}\n${failures}")
endif()
