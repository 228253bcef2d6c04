# Kernel tests: residue arithmetic, the kernels against brute force (with a
# recording stand-in for the candidate check), and the candidate check and
# small-prime test (with a recording stand-in for the factor report).
set(kernels_tests ${CMAKE_CURRENT_LIST_DIR})
get_filename_component(kernels_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(kernels_dir ${kernels_root}/kernels)

add_executable(kernels_arith_test
  ${kernels_tests}/kernels_arith_test.cpp
  ${kernels_tests}/kernels_main.cpp
  ${kernels_dir}/arith.cpp)
target_link_libraries(kernels_arith_test GTest::gtest Threads::Threads)

add_executable(kernels_walk_test
  ${kernels_tests}/kernels_walk_test.cpp
  ${kernels_tests}/kernels_main.cpp
  ${kernels_tests}/kernels_stub_candidate.cpp
  ${kernels_dir}/arith.cpp ${kernels_dir}/proth_kernel.cpp ${kernels_dir}/small_p.cpp
  ${kernels_dir}/twin_kernel.cpp ${kernels_root}/host/host_standalone.cpp)
target_link_libraries(kernels_walk_test GTest::gtest Threads::Threads)

add_executable(kernels_check_test
  ${kernels_tests}/kernels_check_test.cpp
  ${kernels_tests}/kernels_main.cpp
  ${kernels_tests}/kernels_stub_report.cpp
  ${kernels_dir}/arith.cpp ${kernels_dir}/proth_kernel.cpp ${kernels_dir}/small_p.cpp
  ${kernels_dir}/twin_kernel.cpp ${kernels_dir}/check.cpp ${kernels_dir}/small_primes.cpp
  ${kernels_root}/util/xalloc.cpp ${kernels_root}/host/host_standalone.cpp)
target_link_libraries(kernels_check_test GTest::gtest Threads::Threads)

foreach(t kernels_arith_test kernels_walk_test kernels_check_test)
  gtest_discover_tests(${t} PROPERTIES LABELS "kernels")
endforeach()
