# Tests of the Windows build, run under Wine, besides the kernel and factor
# fragments: the programs with -i against a brute-force search over the
# file's terms and the remaining file (the input-file unit tests need
# glibc's in-memory streams and stay with the native pass), a checkpoint
# resume after a Ctrl-C and after a kill, the other console events, file
# names, CRLF input and the exact bytes of the output files.
add_test(NAME input_e2e COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/input_e2e.py)
# Of the remaining-file tests, the kill while writing is left to the native
# pass: it aims its kill by the length of a whole run, which under Wine is
# mostly start-up.
add_test(NAME input_remaining
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/input_remaining.py RoundTrip ApplyOnly)
set_tests_properties(input_e2e input_remaining PROPERTIES ENVIRONMENT "${E2E_ENV}" LABELS "input;e2e"
  TIMEOUT 300)

# Wine turns SIGINT into a Ctrl-C event: the Proth/Riesel runs stopped by
# it and by SIGKILL and resumed, and the twin run stopped by Ctrl-C.
add_test(NAME factors_resume_windows
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/factors_resume.py
    ResumeFactors.test_marlok_sigint ResumeFactors.test_marlok_sigkill ResumeFactors.test_gemlok_sigint)
set_tests_properties(factors_resume_windows PROPERTIES ENVIRONMENT "${E2E_ENV}" TIMEOUT 900
  LABELS "e2e;factors")

add_test(NAME windows_platform COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/windows_platform.py)
set_tests_properties(windows_platform PROPERTIES ENVIRONMENT "${E2E_ENV}" LABELS "e2e;windows" TIMEOUT 600)
