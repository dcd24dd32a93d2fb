# The MLT module as a user installs it: exporting mlt_register and nothing else, and needing no
# library beyond MLT's own and the C library's.
#   cmake -DMODULE=path -DNM=nm -DREADELF=readelf -P check_module_file.cmake
set(FILE "${MODULE}")
set(EXPORTS mlt_register)
set(NEEDED "libmlt-7|")
set(WHY "the module must need nothing but MLT and the C library")
include(${CMAKE_CURRENT_LIST_DIR}/../support/check_shipped_file.cmake)
