# Portable kernels: their arithmetic against exact 128-bit arithmetic (every
# target), and on x86-64 the kernels against the x87 ones call for call,
# through the group and batch hooks and SIEVE_KERNEL=portable, plus the
# programs' factor files with SIEVE_KERNEL=portable against x87. Their
# brute-force tests are the walk and check tests of kernels.cmake.
include(${CMAKE_SOURCE_DIR}/cmake/target.cmake)
set(portable_root ${CMAKE_SOURCE_DIR})
add_executable(kernels_portable_test
  ${CMAKE_CURRENT_LIST_DIR}/kernels_portable_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kernels_main.cpp
  ${portable_root}/kernels/arith_portable.cpp)
if(SIEVE_X86_64)
  target_sources(kernels_portable_test PRIVATE ${portable_root}/kernels/arith_x87.cpp)
else()
  target_sources(kernels_portable_test PRIVATE ${portable_root}/kernels/default_generic.cpp
    ${portable_root}/kernels/proth_portable.cpp ${portable_root}/kernels/twin_portable.cpp
    ${portable_root}/kernels/small_p.cpp)
endif()
target_link_libraries(kernels_portable_test GTest::gtest Threads::Threads)
gtest_discover_tests(kernels_portable_test PROPERTIES LABELS "kernels;portable")

if(SIEVE_X86_64)
  include(${CMAKE_SOURCE_DIR}/kernels/avx512.cmake)
  include(${CMAKE_SOURCE_DIR}/kernels/avx2.cmake)  # the plan links every walk
  add_executable(kernels_portable_x87_test
    ${CMAKE_CURRENT_LIST_DIR}/kernels_portable_x87_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kernels_main.cpp
    ${kernels_target_sources} ${CMAKE_SOURCE_DIR}/kernels/opencl_absent.cpp
    ${portable_root}/search/batch_proth.cpp
    ${portable_root}/util/xalloc.cpp ${portable_root}/host/host_standalone.cpp)
  target_link_libraries(kernels_portable_x87_test GTest::gtest Threads::Threads)
  gtest_discover_tests(kernels_portable_x87_test PROPERTIES LABELS "kernels;portable")

  add_test(NAME kernels_portable_diff
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/e2e/kernels_diff.py --portable)
  set_tests_properties(kernels_portable_diff PROPERTIES ENVIRONMENT "${E2E_ENV}" LABELS "e2e;portable")
  set(select_args "")
else()
  set(select_args --portable-only)
endif()
# SIEVE_KERNEL and the start-up algorithm choice as the target has them.
add_test(NAME kernels_select COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/e2e/kernels_select.py ${select_args})
set_tests_properties(kernels_select PROPERTIES ENVIRONMENT "${E2E_ENV}" LABELS "e2e;portable" TIMEOUT 600)

if(NOT SIEVE_X86_64)
  # Checkpoint resume of the emulated build: the Proth/Riesel runs stopped
  # by SIGINT and by SIGKILL and resumed (one shared reference range), of
  # factors_resume.py's four cases the two that exercise both ways a run
  # ends; the others would double the emulated stage's time.
  add_test(NAME factors_resume_emulated
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/e2e/factors_resume.py
      ResumeFactors.test_marlok_sigint ResumeFactors.test_marlok_sigkill)
  set_tests_properties(factors_resume_emulated PROPERTIES ENVIRONMENT "${E2E_ENV}" TIMEOUT 900
    LABELS "e2e;factors")
endif()
