# The brute-force reference (sieve_reference) and the end-to-end tests that
# compare the programs' factors files with it, line for line.
add_executable(sieve_reference ${CMAKE_CURRENT_SOURCE_DIR}/reference.cpp)
# The reference walks every n of every prime: let the compiler vectorise it.
target_compile_options(sieve_reference PRIVATE -O3)
target_link_libraries(sieve_reference Threads::Threads)

# factor_test(NAME SCRIPT TIMEOUT LABELS... [ARGS args...])
function(factor_test name script limit)
  cmake_parse_arguments(ft "" "" "LABELS;ARGS" ${ARGN})
  add_test(NAME ${name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/${script} ${ft_ARGS})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${E2E_ENV}" TIMEOUT ${limit}
    LABELS "${ft_LABELS}")
endfunction()

factor_test(factors_reference factors_reference.py 600 LABELS e2e factors)
factor_test(factors_marlok factors_marlok.py 900 LABELS e2e factors)
factor_test(factors_gemlok factors_gemlok.py 900 LABELS e2e factors)
# The wide-prime cases, split in two so that they run side by side.
factor_test(factors_wide_2_61 factors_wide.py 1200 LABELS e2e factors ARGS -k 2_61)
factor_test(factors_wide_2_62 factors_wide.py 1800 LABELS e2e factors ARGS -k 2_62)
factor_test(factors_threads factors_threads.py 1200 LABELS e2e factors threads)
factor_test(factors_resume factors_resume.py 1200 LABELS e2e factors threads)
factor_test(factors_rate factors_rate.py 600 LABELS e2e factors threads)
