# Cross build for Windows x86-64 with the MinGW-w64 compilers (POSIX thread
# model, so that std::thread works), with Wine as the emulator that CTest
# and test discovery run the Windows programs through.
#   cmake -S . -B build/win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TESSARY_MINGW x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${TESSARY_MINGW}-gcc-posix ${TESSARY_MINGW}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${TESSARY_MINGW}-g++-posix ${TESSARY_MINGW}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${TESSARY_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TESSARY_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's wine64 package installs its loader outside PATH.
find_program(TESSARY_WINE NAMES wine64 wine PATHS /usr/lib/wine)
find_program(TESSARY_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine)
if(TESSARY_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TESSARY_WINE})
endif()
