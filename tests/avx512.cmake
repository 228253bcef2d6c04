# AVX-512 kernels: the group walks against the x87 kernels at unit level
# (exact sequence of solutions handed to the sink) and the programs' factor files
# with SIEVE_KERNEL=x87 against SIEVE_KERNEL=avx512. Both skip themselves
# on processors without AVX-512.
include(${CMAKE_SOURCE_DIR}/kernels/avx512.cmake)
include(${CMAKE_SOURCE_DIR}/kernels/avx2.cmake)  # the plan links every walk
include(${CMAKE_SOURCE_DIR}/cmake/target.cmake)
set(avx512_root ${CMAKE_SOURCE_DIR})
add_executable(kernels_avx512_test
  ${CMAKE_CURRENT_LIST_DIR}/kernels_avx512_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kernels_main.cpp
  ${kernels_target_sources} ${CMAKE_SOURCE_DIR}/kernels/opencl_absent.cpp
  ${CMAKE_SOURCE_DIR}/search/batch_proth.cpp
  ${CMAKE_SOURCE_DIR}/util/xalloc.cpp ${CMAKE_SOURCE_DIR}/host/host_standalone.cpp)
target_link_libraries(kernels_avx512_test GTest::gtest Threads::Threads)
gtest_discover_tests(kernels_avx512_test PROPERTIES LABELS "kernels;avx512")

add_test(NAME kernels_avx512_diff COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/e2e/kernels_diff.py)
set_tests_properties(kernels_avx512_diff PROPERTIES ENVIRONMENT "${E2E_ENV}" LABELS "e2e;avx512"
  SKIP_RETURN_CODE 77)
