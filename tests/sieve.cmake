# Prime source tests: the sieving prime table, the segment sieve and the
# block ring, checked against a plain reference sieve of their own.
add_executable(sieve_test sieve_test.cpp
  ${CMAKE_SOURCE_DIR}/sieve/primes.cpp ${CMAKE_SOURCE_DIR}/sieve/segment.cpp
  ${CMAKE_SOURCE_DIR}/sieve/ring.cpp ${CMAKE_SOURCE_DIR}/sieve/buckets.cpp
  ${CMAKE_SOURCE_DIR}/sieve/medium.cpp
  ${CMAKE_SOURCE_DIR}/util/xalloc.cpp ${CMAKE_SOURCE_DIR}/host/host_standalone.cpp)
target_link_libraries(sieve_test GTest::gtest_main Threads::Threads)
# The ring tests exercise the threaded paths: label "threads" runs them under
# TSan too (gtest_discover_tests takes a single label here).
gtest_discover_tests(sieve_test TEST_FILTER "-Ring*" PROPERTIES LABELS "sieve")
gtest_discover_tests(sieve_test TEST_FILTER "Ring*" PROPERTIES LABELS "threads")
