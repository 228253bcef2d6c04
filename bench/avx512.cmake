# kernel_avx512_bench: the x87 kernels and the AVX-512 group walks timed in
# the same run (cycles and ns per prime and n-block, start residues, an
# nstep sweep). Also gives the AVX-512 units their flags in this directory,
# where kernel_bench compiles every kernels/*.cpp.
include(${CMAKE_SOURCE_DIR}/kernels/avx512.cmake)
include(${CMAKE_SOURCE_DIR}/kernels/avx2.cmake)  # the plan links every walk
include(${CMAKE_SOURCE_DIR}/cmake/target.cmake)
add_executable(kernel_avx512_bench kernel_avx512_bench.cpp
  ${kernels_target_sources} ${CMAKE_SOURCE_DIR}/kernels/opencl_absent.cpp
  ${CMAKE_SOURCE_DIR}/util/xalloc.cpp ${CMAKE_SOURCE_DIR}/host/host_standalone.cpp)
target_link_libraries(kernel_avx512_bench Threads::Threads)
