# One plug-in file as a user installs it: named without a dot before ".so" (frei0r hosts skip such
# files), exporting the f0r_* functions and nothing else, and needing no library beyond the C
# library's own.
#   cmake -DPLUGIN=path -DNM=nm -DREADELF=readelf -P check_plugin_file.cmake
get_filename_component(name "${PLUGIN}" NAME)
if(NOT name MATCHES "^[^.]+\\.so$")
  message(FATAL_ERROR "${name}: a frei0r plug-in's name must have no dot before .so")
endif()

execute_process(COMMAND ${NM} -D --defined-only "${PLUGIN}" OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${PLUGIN}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(exported "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" symbol "${line}")
  if(NOT symbol MATCHES "^f0r_")
    message(FATAL_ERROR "${name} exports ${symbol}")
  endif()
  list(APPEND exported ${symbol})
endforeach()
list(SORT exported)
set(expected f0r_construct f0r_deinit f0r_destruct f0r_get_param_info f0r_get_param_value f0r_get_plugin_info
  f0r_init f0r_set_param_value ${UPDATE})
list(SORT expected)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "${name} exports ${exported}, not ${expected}")
endif()

execute_process(COMMAND ${READELF} -d "${PLUGIN}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
foreach(entry IN LISTS needed)
  string(REGEX REPLACE "Shared library: \\[([^]]+)\\]" "\\1" library "${entry}")
  if(NOT library MATCHES "^(libc|libm|ld-linux[^.]*)\\.so")
    message(FATAL_ERROR "${name} needs ${library}: the plug-in must be one self-contained file")
  endif()
endforeach()
