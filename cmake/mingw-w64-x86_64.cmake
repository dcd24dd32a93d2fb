# Cross-compiling toolchain for Windows x64 with Debian's mingw-w64 GCC, the "-posix" variant: its
# thread model carries std::thread and std::mutex, which the win32 variant lacks.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(TILVANE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TILVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TILVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TILVANE_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${TILVANE_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${TILVANE_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "Ranlib")

set(CMAKE_FIND_ROOT_PATH /usr/${TILVANE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything is linked statically, so that the module and the test programs import only Windows'
# own DLLs: -static-libgcc -static-libstdc++ alone would still import libwinpthread-1.dll.
set(TILVANE_MINGW_STATIC "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${TILVANE_MINGW_STATIC}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${TILVANE_MINGW_STATIC}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${TILVANE_MINGW_STATIC}")

# Programs built here (tests, test discovery) run under Wine, in a prefix inside the build tree.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wineprefix)
