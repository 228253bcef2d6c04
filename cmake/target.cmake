# Target processor of the build. x86-64 builds every kernel and chooses
# one at run time (kernels/plan.cpp); any other target builds the
# portable kernels alone. Sources that hold x86-only code (the x87 kernels
# and arithmetic, CPUID, the vector walks, inline assembly) are compiled
# only for x86-64; sources ending in _generic.cpp stand in for them
# elsewhere. Included by every directory that lists sources itself.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(SIEVE_X86_64 ON)
else()
  set(SIEVE_X86_64 OFF)
endif()
set(sieve_x86_only_regex
  "/kernels/(arith_x87|proth_kernel|twin_kernel|walk_avx[0-9a-z]*|power_avx[0-9a-z]*)\\.cpp$|_x86\\.cpp$")
set(sieve_generic_only_regex "_generic\\.cpp$")

# Removes from the list variable var the sources that are not for this target.
macro(sieve_target_sources var)
  if(SIEVE_X86_64)
    list(FILTER ${var} EXCLUDE REGEX "${sieve_generic_only_regex}")
  else()
    list(FILTER ${var} EXCLUDE REGEX "${sieve_x86_only_regex}")
  endif()
endmacro()

# The portable kernels (without small_p.cpp, which every kernel set has):
# built on every target.
set(kernels_portable_sources
  ${CMAKE_SOURCE_DIR}/kernels/arith_portable.cpp ${CMAKE_SOURCE_DIR}/kernels/proth_portable.cpp
  ${CMAKE_SOURCE_DIR}/kernels/twin_portable.cpp)

# Every kernel source of this target but the OpenCL family's (which
# kernels/opencl.cmake lists as kernels_opencl_sources): the kernels, the
# group runner, the processor features and the kernel plan, for tests and
# benchmarks that link the kernels with their plan. Directories that
# compile them include kernels/avx512.cmake and kernels/avx2.cmake for the
# vector units' flags.
set(kernels_target_sources ${kernels_portable_sources}
  ${CMAKE_SOURCE_DIR}/kernels/small_p.cpp ${CMAKE_SOURCE_DIR}/kernels/group.cpp
  ${CMAKE_SOURCE_DIR}/kernels/plan.cpp ${CMAKE_SOURCE_DIR}/kernels/benchmark.cpp)
if(SIEVE_X86_64)
  list(APPEND kernels_target_sources
    ${CMAKE_SOURCE_DIR}/kernels/arith_x87.cpp ${CMAKE_SOURCE_DIR}/kernels/proth_kernel.cpp
    ${CMAKE_SOURCE_DIR}/kernels/twin_kernel.cpp ${CMAKE_SOURCE_DIR}/kernels/cpu_x86.cpp
    ${CMAKE_SOURCE_DIR}/kernels/walk_avx2.cpp ${CMAKE_SOURCE_DIR}/kernels/walk_avx512.cpp
    ${CMAKE_SOURCE_DIR}/kernels/power_avx512.cpp)
else()
  list(APPEND kernels_target_sources
    ${CMAKE_SOURCE_DIR}/kernels/default_generic.cpp ${CMAKE_SOURCE_DIR}/kernels/cpu_generic.cpp)
endif()
