# The AVX-512 translation units get their instruction-set flags here, file
# by file, so the rest of the programs still runs on any x86-64; their code
# is only reached after the kernel plan has found AVX-512 at run time.
# Directories that compile these files themselves (tests, bench) include
# this fragment again to set the same properties in their scope.
set(kernels_avx512_sources
  ${CMAKE_SOURCE_DIR}/kernels/walk_avx512.cpp
  ${CMAKE_SOURCE_DIR}/kernels/power_avx512.cpp)
set_source_files_properties(${kernels_avx512_sources} PROPERTIES
  COMPILE_OPTIONS "-mavx512f;-mavx512dq;-mavx512vl")
