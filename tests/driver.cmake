# Tests of the run driver: unit tests of the value parsers and the
# checkpoint file, and end-to-end tests of driver_probe, a program built
# from the driver, the prime source and a stub search part.
file(GLOB driver_probe_sources CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/driver/*.cpp ${CMAKE_SOURCE_DIR}/sieve/*.cpp ${CMAKE_SOURCE_DIR}/util/*.cpp)
add_executable(driver_probe ${driver_probe_sources}
  ${CMAKE_SOURCE_DIR}/host/host_standalone.cpp ${CMAKE_CURRENT_SOURCE_DIR}/driver_stub_search.cpp)
target_link_libraries(driver_probe Threads::Threads)

add_executable(driver_unit_test
  ${CMAKE_CURRENT_SOURCE_DIR}/driver_unit_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/driver_rate_test.cpp
  ${CMAKE_SOURCE_DIR}/driver/rate.cpp
  ${CMAKE_SOURCE_DIR}/driver/options.cpp ${CMAKE_SOURCE_DIR}/driver/checkpoint.cpp
  ${CMAKE_SOURCE_DIR}/driver/run_state.cpp ${CMAKE_SOURCE_DIR}/driver/clock.cpp
  ${CMAKE_SOURCE_DIR}/util/xalloc.cpp ${CMAKE_SOURCE_DIR}/util/numbers.cpp ${CMAKE_SOURCE_DIR}/util/replacement.cpp ${CMAKE_SOURCE_DIR}/util/option_table.cpp
  ${CMAKE_SOURCE_DIR}/host/host_standalone.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/driver_stub_search.cpp)
target_link_libraries(driver_unit_test GTest::gtest_main Threads::Threads)
# All cheap; the semaphore test is a threaded one, for the TSan pass.
gtest_discover_tests(driver_unit_test DISCOVERY_TIMEOUT 30 PROPERTIES LABELS threads)

# add_driver_e2e(name script [unittest selection...])
function(add_driver_e2e name script)
  add_test(NAME e2e_driver_${name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/${script}.py ${ARGN})
  set_tests_properties(e2e_driver_${name} PROPERTIES ENVIRONMENT "${E2E_ENV}" LABELS "driver")
endfunction()
add_driver_e2e(options driver_options)
add_driver_e2e(counts driver_counts Counts)
# The window just below 2^62 needs every odd prime below 2^31 as sieving
# primes: its own test, so that it runs beside the others (not under TSan).
add_driver_e2e(counts_top driver_counts TopOfTheRange)
add_driver_e2e(checkpoint driver_checkpoint)
add_driver_e2e(run driver_run)
# The threaded paths (rendezvous, signals, fallback) also run under TSan.
set_tests_properties(e2e_driver_counts e2e_driver_checkpoint e2e_driver_run PROPERTIES LABELS "driver\\;threads")
