# kernel_avx512_bench: the x87 kernels and the AVX-512 group walks timed in
# the same run (cycles and ns per prime and n-block, start residues, an
# nstep sweep). Also gives the AVX-512 units their flags in this directory,
# where kernel_bench compiles every kernels/*.cpp.
include(${CMAKE_SOURCE_DIR}/kernels/avx512.cmake)
include(${CMAKE_SOURCE_DIR}/kernels/avx2.cmake)  # dispatch.cpp links every walk
include(${CMAKE_SOURCE_DIR}/cmake/target.cmake)
add_executable(kernel_avx512_bench kernel_avx512_bench.cpp
  ${CMAKE_SOURCE_DIR}/kernels/arith_x87.cpp ${CMAKE_SOURCE_DIR}/kernels/proth_kernel.cpp
  ${CMAKE_SOURCE_DIR}/kernels/small_p.cpp ${CMAKE_SOURCE_DIR}/kernels/twin_kernel.cpp
  ${CMAKE_SOURCE_DIR}/kernels/group.cpp ${CMAKE_SOURCE_DIR}/kernels/dispatch.cpp ${CMAKE_SOURCE_DIR}/kernels/opencl_absent.cpp
  ${kernels_avx512_sources} ${kernels_avx2_sources} ${kernels_portable_sources}
  ${CMAKE_SOURCE_DIR}/util/xalloc.cpp ${CMAKE_SOURCE_DIR}/host/host_standalone.cpp)
target_link_libraries(kernel_avx512_bench Threads::Threads)
