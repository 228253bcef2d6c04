# kernel_portable_bench: the x87 six-prime kernels and the portable kernels
# timed in the same run (x86-64 only: the x87 kernels are its yardstick).
add_executable(kernel_portable_bench kernel_portable_bench.cpp
  ${CMAKE_SOURCE_DIR}/kernels/arith_x87.cpp ${CMAKE_SOURCE_DIR}/kernels/proth_kernel.cpp
  ${CMAKE_SOURCE_DIR}/kernels/twin_kernel.cpp ${CMAKE_SOURCE_DIR}/kernels/small_p.cpp
  ${kernels_portable_sources} ${CMAKE_SOURCE_DIR}/host/host_standalone.cpp)
target_link_libraries(kernel_portable_bench Threads::Threads)
