# The OpenCL kernel end to end (tests/e2e/opencl_e2e.py), one test per
# group of cases, label "opencl"; each skips itself (exit 77) where no
# OpenCL library, platform or device exists, and none is defined in builds
# without the OpenCL family. Under AddressSanitizer leak detection is off
# for them: the OpenCL runtime's kernel compiler (pocl's LLVM, not built
# with the sanitizers) leaks at every compile; memory errors are still
# reported. opencl_factors, whose cases include several workers sharing
# the device, also carries the label "threads" (the TSan pass).
include(${CMAKE_SOURCE_DIR}/kernels/opencl.cmake)
if(SIEVE_OPENCL)
  set(opencl_env ${E2E_ENV})
  if(SANITIZE MATCHES "address")
    list(APPEND opencl_env "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
  endif()
  foreach(group factors x87 resume errors)
    add_test(NAME opencl_${group} COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/e2e/opencl_e2e.py ${group})
    set(labels e2e opencl)
    if(group STREQUAL factors)
      list(APPEND labels threads)
    endif()
    set_tests_properties(opencl_${group} PROPERTIES ENVIRONMENT "${opencl_env}" LABELS "${labels}"
      SKIP_RETURN_CODE 77 TIMEOUT 900)
  endforeach()
endif()
