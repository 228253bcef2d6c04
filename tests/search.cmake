# Tests of the search set-up and results (search/): options, banner and
# help, search_init, factor reporting and the factors file, batch hooks.
# The unit tests link the real kernels and their plan and replace the
# driver and the input-file passes with small recording stand-ins
# (tests/search/stub_*.cpp); the batch-hook tests put recording kernels
# into the plan.
set(search_dir ${CMAKE_SOURCE_DIR}/search)
set(search_tests ${CMAKE_CURRENT_SOURCE_DIR}/search)

include(${CMAKE_SOURCE_DIR}/kernels/avx512.cmake)
include(${CMAKE_SOURCE_DIR}/kernels/avx2.cmake)
set(search_core_sources
  ${search_dir}/options.cpp ${search_dir}/init.cpp ${search_dir}/report.cpp ${search_dir}/input_identity.cpp
  ${search_dir}/standing.cpp ${search_dir}/factor_lines.cpp ${search_dir}/candidate.cpp ${search_dir}/small_primes.cpp
  ${search_dir}/message.cpp ${CMAKE_SOURCE_DIR}/util/xalloc.cpp
  ${kernels_target_sources} ${CMAKE_SOURCE_DIR}/kernels/opencl_absent.cpp
  ${search_tests}/stub_driver.cpp ${search_tests}/stub_input.cpp)

function(search_unit_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} GTest::gtest GTest::gtest_main Threads::Threads)
endfunction()

foreach(form proth twin)
  search_unit_test(search_options_${form}_test ${search_tests}/options_test.cpp
    ${search_dir}/options.cpp ${search_dir}/form_${form}.cpp ${CMAKE_SOURCE_DIR}/util/xalloc.cpp
    ${CMAKE_SOURCE_DIR}/host/host_standalone.cpp ${search_tests}/stub_driver.cpp)
  gtest_discover_tests(search_options_${form}_test TEST_PREFIX "${form}." PROPERTIES LABELS search)

  search_unit_test(search_batch_${form}_test ${search_tests}/batch_test.cpp
    ${search_dir}/batch_${form}.cpp ${search_dir}/thread.cpp ${CMAKE_SOURCE_DIR}/kernels/arith_x87.cpp
    ${CMAKE_SOURCE_DIR}/host/host_standalone.cpp)
  if(form STREQUAL twin)
    target_compile_definitions(search_batch_${form}_test PRIVATE SEARCH_TEST_TWIN=1)
  else()
    target_compile_definitions(search_batch_${form}_test PRIVATE SEARCH_TEST_TWIN=0)
  endif()
  gtest_discover_tests(search_batch_${form}_test TEST_PREFIX "${form}." PROPERTIES LABELS search)
endforeach()

search_unit_test(search_init_test ${search_tests}/init_test.cpp ${search_core_sources}
  ${search_dir}/form_proth.cpp ${CMAKE_SOURCE_DIR}/host/host_standalone.cpp)
gtest_discover_tests(search_init_test PROPERTIES LABELS search)

# Concurrent report_factor calls: also run under TSan (label threads).
search_unit_test(search_report_test ${search_tests}/report_test.cpp ${search_core_sources}
  ${search_dir}/form_proth.cpp ${CMAKE_SOURCE_DIR}/host/host_standalone.cpp)
gtest_discover_tests(search_report_test PROPERTIES LABELS threads)

search_unit_test(search_boinc_test ${search_tests}/boinc_test.cpp ${search_core_sources}
  ${search_dir}/form_proth.cpp ${search_tests}/stub_host_boinc.cpp)
gtest_discover_tests(search_boinc_test PROPERTIES LABELS search)

# The factors file of the whole programs (single and several workers).
add_test(NAME e2e_search_factors_file
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/search_factors_file.py)
set_tests_properties(e2e_search_factors_file PROPERTIES ENVIRONMENT "${E2E_ENV}"
  LABELS "search;threads")
