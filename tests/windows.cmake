# Tests of the Windows build, run under Wine, besides the kernel and factor
# fragments (whose factors_resume stops runs by SIGINT, which Wine turns
# into a Ctrl-C event, and by SIGKILL): the programs with -i against a
# brute-force search over the file's terms and the remaining file (the
# input-file unit tests need glibc's in-memory streams and stay with the
# native pass), the other console events, file names, CRLF input and the
# exact bytes of the output files.
add_test(NAME input_e2e COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/input_e2e.py)
# Of the remaining-file tests, the kill while writing is left to the native
# pass: it aims its kill by the length of a whole run, which under Wine is
# mostly start-up.
add_test(NAME input_remaining
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/input_remaining.py RoundTrip ApplyOnly)
set_tests_properties(input_e2e input_remaining PROPERTIES ENVIRONMENT "${E2E_ENV}" LABELS "input;e2e"
  TIMEOUT 300)

add_test(NAME windows_platform COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/windows_platform.py)
set_tests_properties(windows_platform PROPERTIES ENVIRONMENT "${E2E_ENV}" LABELS "e2e;windows" TIMEOUT 600)

# Reads the priority class a -z value gives (windows_platform.py).
add_executable(windows_priority_probe ${CMAKE_CURRENT_SOURCE_DIR}/windows_priority_probe.cpp)
