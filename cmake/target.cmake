# Target processor of the build. x86-64 builds every kernel and chooses
# one at run time (kernels/dispatch.cpp); any other target builds the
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
  "/kernels/(arith_x87|proth_kernel|twin_kernel|dispatch|walk_avx[0-9a-z]*|power_avx[0-9a-z]*)\\.cpp$|_x86\\.cpp$")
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
# built on every target, and linked with dispatch.cpp wherever it is.
set(kernels_portable_sources
  ${CMAKE_SOURCE_DIR}/kernels/arith_portable.cpp ${CMAKE_SOURCE_DIR}/kernels/proth_portable.cpp
  ${CMAKE_SOURCE_DIR}/kernels/twin_portable.cpp)
