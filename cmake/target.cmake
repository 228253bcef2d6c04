# Target processor of the build. SIEVE_ARCH (x86_64, arm64 or other)
# chooses the kernel families kernels/CMakeLists.txt builds and the
# processor-feature reader (kernels/cpu_<arch>.cpp): x86-64 builds every
# family and chooses one at run time (kernels/plan.cpp); any other target
# builds the portable kernels alone. SIEVE_X86_64 is SIEVE_ARCH x86_64.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(SIEVE_ARCH x86_64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(SIEVE_ARCH arm64)
else()
  set(SIEVE_ARCH other)
endif()
if(SIEVE_ARCH STREQUAL "x86_64")
  set(SIEVE_X86_64 ON)
else()
  set(SIEVE_X86_64 OFF)
endif()
