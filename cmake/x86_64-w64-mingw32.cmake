# Cross build for 64-bit Windows with Debian's mingw-w64 compiler, POSIX
# threads variant (g++-mingw-w64-x86-64-posix: std::thread and the pthread
# calls go through winpthreads):
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake
# The programs are linked statically (the C++ runtime and winpthreads
# included), so marlok.exe and gemlok.exe need no DLL beyond Windows' own.
# The tests run them through wine64 (Debian's wine64, installed in Wine's
# library folder rather than on the PATH).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Windows keeps the stack 16-byte aligned only, and the compiler cannot
# realign it for the 32- and 64-byte vector registers it spills: its
# aligned spill moves would fault on an address that is only 16-byte
# aligned. The assembler turns every aligned vector move into the
# unaligned form, which is as fast on aligned data and never faults
# (Debian's compiler already spills with unaligned moves; this keeps every
# aligned move of the build, whatever emits it, from faulting).
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

# Wine keeps its Windows folder tree (the prefix) inside the build folder,
# prints none of its own diagnostics, and never offers to install its Mono
# and Gecko add-ons, which console programs do not need.
find_program(WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml= ${WINE64})
endif()
# The BOINC library of Debian is for Linux only; the benchmarks need
# Google Benchmark and libprimesieve for the host.
set(BUILD_BOINC OFF CACHE BOOL "build the BOINC applications")
set(BUILD_BENCH OFF CACHE BOOL "build the benchmarks")
