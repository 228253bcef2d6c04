# AVX2 kernels: the group walks against the x87 kernels at unit level
# (exact sequence of solutions handed to the sink, every residue), the run-time
# choice, and the programs' factor files with SIEVE_KERNEL=x87 against
# SIEVE_KERNEL=avx2. The walk tests skip themselves on processors without
# AVX2 and FMA.
include(${CMAKE_SOURCE_DIR}/kernels/avx512.cmake)
include(${CMAKE_SOURCE_DIR}/kernels/avx2.cmake)
include(${CMAKE_SOURCE_DIR}/cmake/target.cmake)
set(avx2_root ${CMAKE_SOURCE_DIR})
add_executable(kernels_avx2_test
  ${CMAKE_CURRENT_LIST_DIR}/kernels_avx2_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kernels_main.cpp
  ${kernels_target_sources} ${CMAKE_SOURCE_DIR}/kernels/opencl_absent.cpp
  ${CMAKE_SOURCE_DIR}/util/xalloc.cpp ${CMAKE_SOURCE_DIR}/host/host_standalone.cpp)
target_link_libraries(kernels_avx2_test GTest::gtest Threads::Threads)
gtest_discover_tests(kernels_avx2_test PROPERTIES LABELS "kernels;avx2")

add_test(NAME kernels_avx2_diff COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/e2e/kernels_diff.py avx2)
set_tests_properties(kernels_avx2_diff PROPERTIES ENVIRONMENT "${E2E_ENV}" LABELS "e2e;avx2"
  SKIP_RETURN_CODE 77)
