# mingw-w64-x86_64.cmake: cross-building nolvet.exe and telquar8.dll for 64-bit Windows with Debian's
# MinGW-w64 (g++-mingw-w64-x86-64). Use: cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=<this file>
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(NOLVET_MINGW_TRIPLET x86_64-w64-mingw32)

# Debian ships each compiler in a win32 and a posix threading flavour; either builds this program.
find_program(CMAKE_C_COMPILER NAMES ${NOLVET_MINGW_TRIPLET}-gcc ${NOLVET_MINGW_TRIPLET}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${NOLVET_MINGW_TRIPLET}-g++ ${NOLVET_MINGW_TRIPLET}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${NOLVET_MINGW_TRIPLET}-windres REQUIRED)
find_program(NOLVET_WINDMC NAMES ${NOLVET_MINGW_TRIPLET}-windmc REQUIRED)  # the message compiler

set(CMAKE_FIND_ROOT_PATH /usr/${NOLVET_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The library imports GetSystemTimePreciseAsFileTime, so both binaries need Windows 8 (NT 6.2): their
# headers are written for it and their PE headers say so. Shipped binaries carry no debug information
# (MinGW's DWARF is of no use to Windows debuggers), and no link time in their headers, so that a build
# gives the same bytes whenever it is made.
set(NOLVET_WINDOWS_VERSION_FLAGS "-Wl,--no-insert-timestamp,--major-os-version,6,--minor-os-version,2,--major-subsystem-version,6,--minor-subsystem-version,2")
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0602")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0602")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${NOLVET_WINDOWS_VERSION_FLAGS} -s")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${NOLVET_WINDOWS_VERSION_FLAGS} -s")
