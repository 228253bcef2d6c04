# Reliability under faults and bad input: kill-and-resume soak (short form;
# the long one is tests/soak.py), full disks, exit statuses, bad
# configuration and input files, and a 128-thread load run (also in the
# TSan pass). The fuzz harnesses and their replays are in fuzz.cmake.
function(add_reliability_test name labels timeout)
  add_test(NAME reliability_${name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/reliability_${name}.py)
  set_tests_properties(reliability_${name} PROPERTIES ENVIRONMENT "${E2E_ENV}" LABELS "${labels}"
    TIMEOUT ${timeout})
endfunction()
add_reliability_test(soak "soak" 900)
add_reliability_test(disk "reliability" 300)
add_reliability_test(exits "reliability" 300)
add_reliability_test(badinput "reliability" 300)
add_reliability_test(threads "reliability\\;threads" 600)

# The checkpoint file at the edges of a run, with the driver's stand-in search.
add_executable(reliability_checkpoint_test ${CMAKE_CURRENT_SOURCE_DIR}/reliability_checkpoint_test.cpp
  ${CMAKE_SOURCE_DIR}/driver/options.cpp ${CMAKE_SOURCE_DIR}/driver/checkpoint.cpp
  ${CMAKE_SOURCE_DIR}/driver/run_state.cpp ${CMAKE_SOURCE_DIR}/driver/clock.cpp
  ${CMAKE_SOURCE_DIR}/util/xalloc.cpp ${CMAKE_SOURCE_DIR}/util/numbers.cpp ${CMAKE_SOURCE_DIR}/util/replacement.cpp ${CMAKE_SOURCE_DIR}/util/option_table.cpp
  ${CMAKE_SOURCE_DIR}/host/host_standalone.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/driver_stub_search.cpp)
target_link_libraries(reliability_checkpoint_test GTest::gtest_main Threads::Threads)
gtest_discover_tests(reliability_checkpoint_test PROPERTIES LABELS reliability)
