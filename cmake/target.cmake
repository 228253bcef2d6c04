# Target processor of the build. x86-64 builds every kernel family and
# chooses one at run time (kernels/plan.cpp); any other target builds the
# portable kernels alone. kernels/CMakeLists.txt defines the x86-only
# libraries inside if(SIEVE_X86_64) and the stand-ins of other targets in
# its else branch.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(SIEVE_X86_64 ON)
else()
  set(SIEVE_X86_64 OFF)
endif()
