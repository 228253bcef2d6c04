# The AVX2 translation unit gets its instruction-set flags here, so the rest
# of the programs still runs on any x86-64; its code is only reached after
# the kernel plan has found AVX2 and FMA at run time. Directories that
# compile this file themselves (tests, bench) include this fragment again
# to set the same properties in their scope.
set(kernels_avx2_sources ${CMAKE_SOURCE_DIR}/kernels/walk_avx2.cpp)
set_source_files_properties(${kernels_avx2_sources} PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma")
