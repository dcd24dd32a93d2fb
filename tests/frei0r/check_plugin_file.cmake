# One plug-in file as a user installs it: named without a dot before ".so" (frei0r hosts skip such
# files), exporting the f0r_* functions and nothing else, and needing no library beyond the C
# library's own.
#   cmake -DPLUGIN=path -DNM=nm -DREADELF=readelf -DUPDATE=f0r_update2 -P check_plugin_file.cmake
get_filename_component(name "${PLUGIN}" NAME)
if(NOT name MATCHES "^[^.]+\\.so$")
  message(FATAL_ERROR "${name}: a frei0r plug-in's name must have no dot before .so")
endif()

set(FILE "${PLUGIN}")
set(EXPORTS f0r_construct f0r_deinit f0r_destruct f0r_get_param_info f0r_get_param_value f0r_get_plugin_info
  f0r_init f0r_set_param_value ${UPDATE})
set(NEEDED "")
set(WHY "the plug-in must be one self-contained file")
include(${CMAKE_CURRENT_LIST_DIR}/../support/check_shipped_file.cmake)
