# Input-file tests: both passes over generated and hand-written ABCD and
# NewPGen files of each search form, linked with the real host functions and
# message helper and a stand-in for the parameters.
set(input_test_sources
  ${CMAKE_CURRENT_SOURCE_DIR}/input_support.cpp
  ${CMAKE_SOURCE_DIR}/files/input_common.cpp ${CMAKE_SOURCE_DIR}/util/message.cpp
  ${CMAKE_SOURCE_DIR}/util/xalloc.cpp ${CMAKE_SOURCE_DIR}/host/host_standalone.cpp)

add_executable(input_proth_test ${CMAKE_CURRENT_SOURCE_DIR}/input_proth_test.cpp
  ${CMAKE_SOURCE_DIR}/files/input_proth.cpp ${input_test_sources})
add_executable(input_twin_test ${CMAKE_CURRENT_SOURCE_DIR}/input_twin_test.cpp
  ${CMAKE_SOURCE_DIR}/files/input_twin.cpp ${input_test_sources})
foreach(t input_proth_test input_twin_test)
  target_link_libraries(${t} GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${t} PROPERTIES LABELS "input")
endforeach()

# marlok and gemlok with -i against a brute-force search over the file's terms.
add_test(NAME input_e2e COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/input_e2e.py)
set_tests_properties(input_e2e PROPERTIES ENVIRONMENT "${E2E_ENV}" LABELS "input;e2e" TIMEOUT 300)

# Factor lines read back for the remaining file: parser and divisor check.
add_executable(input_factor_lines_test ${CMAKE_CURRENT_SOURCE_DIR}/input_factor_lines_test.cpp
  ${CMAKE_SOURCE_DIR}/files/factor_lines.cpp)
target_link_libraries(input_factor_lines_test GTest::gtest_main)
gtest_discover_tests(input_factor_lines_test PROPERTIES LABELS "input")

# The same-file test that keeps the remaining file off the factors and
# input files.
add_executable(input_same_file_test ${CMAKE_CURRENT_SOURCE_DIR}/input_same_file_test.cpp)
target_link_libraries(input_same_file_test GTest::gtest_main)
gtest_discover_tests(input_same_file_test PROPERTIES LABELS "input")

# The remaining file: round trips of the four file kinds, --apply-only with
# true, false, garbled, outside and repeated lines, the NewPGen depth, the
# refused targets, a file that cannot be written, and a kill while writing.
add_test(NAME input_remaining COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/input_remaining.py)
set_tests_properties(input_remaining PROPERTIES ENVIRONMENT "${E2E_ENV}" LABELS "input;e2e" TIMEOUT 300)
