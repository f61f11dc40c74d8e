# Cross build for 64-bit Windows with mingw-w64 (the POSIX-threads variant of its g++), the
# programs run under Wine. The runtime libraries are linked statically, so the DLL and the test
# programs need no DLL beyond the system's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VANTRELL_MINGW_PREFIX x86_64-w64-mingw32)
# The Linux build does without this tool chain, so scripts/setup.sh installs it only on request.
find_program(VANTRELL_MINGW_CXX ${VANTRELL_MINGW_PREFIX}-g++-posix)
find_program(VANTRELL_WINE wine)
if(NOT VANTRELL_MINGW_CXX OR NOT VANTRELL_WINE)
  message(FATAL_ERROR "The Windows build needs mingw-w64 and Wine: scripts/setup.sh --windows "
                      "installs them (as root).")
endif()
set(CMAKE_C_COMPILER ${VANTRELL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VANTRELL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VANTRELL_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VANTRELL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread linked statically: nothing to copy beside the binaries. (Only
# what is used: the whole winpthread archive would bring its own version resource along.)
set(VANTRELL_MINGW_STATIC_RUNTIME "-static")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${VANTRELL_MINGW_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${VANTRELL_MINGW_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${VANTRELL_MINGW_STATIC_RUNTIME}")

# Test programs and tools run through Wine, headless, in a prefix of the build's own
# (cmake/wine-run.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
