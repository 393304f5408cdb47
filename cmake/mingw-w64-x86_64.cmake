# Cross-build for 64-bit Windows from Debian with the mingw-w64 toolchain
# (g++-mingw-w64-x86-64-posix: the posix thread model gives std::thread and std::mutex).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ROOKERY_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ROOKERY_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ROOKERY_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ROOKERY_MINGW_PREFIX}-windres)

# Libraries and headers come from the mingw sysroot only (zlib from libz-mingw-w64-dev);
# the host's header-only libraries are added by the project on purpose, never by a search.
set(CMAKE_FIND_ROOT_PATH /usr/${ROOKERY_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One file to copy: the C++ runtime, libgcc and winpthread are linked in statically.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(ZLIB_USE_STATIC_LIBS ON)
