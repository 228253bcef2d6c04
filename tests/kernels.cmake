# Kernel tests: residue arithmetic, the kernels against brute force (with a
# recording sink), and the search's candidate check and small-prime test
# (with a recording stand-in for the factor report).
# The walk and check tests are built against the target's default kernels
# (x87 on x86-64, portable elsewhere); on x86-64 a second copy of each runs
# the same cases against the portable kernels.
include(${CMAKE_SOURCE_DIR}/cmake/target.cmake)
set(kernels_tests ${CMAKE_CURRENT_LIST_DIR})
get_filename_component(kernels_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(kernels_dir ${kernels_root}/kernels)

set(kernels_portable_set
  ${kernels_dir}/arith_portable.cpp ${kernels_dir}/proth_portable.cpp ${kernels_dir}/twin_portable.cpp
  ${kernels_dir}/small_p.cpp ${kernels_dir}/default_generic.cpp)
if(SIEVE_X86_64)
  set(kernels_default_set
    ${kernels_dir}/arith_x87.cpp ${kernels_dir}/proth_kernel.cpp ${kernels_dir}/small_p.cpp
    ${kernels_dir}/twin_kernel.cpp)
  add_executable(kernels_arith_test
    ${kernels_tests}/kernels_arith_test.cpp
    ${kernels_tests}/kernels_main.cpp
    ${kernels_dir}/arith_x87.cpp)
  target_link_libraries(kernels_arith_test GTest::gtest Threads::Threads)
  gtest_discover_tests(kernels_arith_test PROPERTIES LABELS "kernels")
  set(kernels_variants default portable)
else()
  set(kernels_default_set ${kernels_portable_set})
  set(kernels_variants default)
endif()

foreach(variant ${kernels_variants})
  if(variant STREQUAL default)
    set(suffix "")
    set(prefix "")
    set(variant_sources ${kernels_default_set})
  else()
    set(suffix "_${variant}")
    set(prefix "${variant}.")
    set(variant_sources ${kernels_${variant}_set})
  endif()
  add_executable(kernels_walk${suffix}_test
    ${kernels_tests}/kernels_walk_test.cpp
    ${kernels_tests}/kernels_main.cpp
    ${variant_sources})
  target_link_libraries(kernels_walk${suffix}_test GTest::gtest Threads::Threads)

  add_executable(kernels_check${suffix}_test
    ${kernels_tests}/kernels_check_test.cpp
    ${kernels_tests}/kernels_main.cpp
    ${kernels_tests}/kernels_stub_report.cpp
    ${variant_sources} ${kernels_root}/search/candidate.cpp ${kernels_root}/search/small_primes.cpp
    ${kernels_root}/util/xalloc.cpp ${kernels_root}/host/host_standalone.cpp)
  target_link_libraries(kernels_check${suffix}_test GTest::gtest Threads::Threads)

  foreach(t kernels_walk${suffix}_test kernels_check${suffix}_test)
    gtest_discover_tests(${t} TEST_PREFIX "${prefix}" PROPERTIES LABELS "kernels")
  endforeach()
endforeach()
