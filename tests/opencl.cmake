# The OpenCL kernel end to end (tests/e2e/opencl_e2e.py), one test per
# group of cases, label "opencl"; each skips itself (exit 77) where no
# OpenCL library, platform or device exists, and none is defined in builds
# without the OpenCL family. Under the sanitizers the OpenCL runtime (pocl
# and its LLVM, not built with them) would be checked with the programs:
# those builds leave the tests out (see tests/run).
include(${CMAKE_SOURCE_DIR}/kernels/opencl.cmake)
if(SIEVE_OPENCL AND NOT SANITIZE)
  foreach(group factors x87 resume errors)
    add_test(NAME opencl_${group} COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/e2e/opencl_e2e.py ${group})
    set_tests_properties(opencl_${group} PROPERTIES ENVIRONMENT "${E2E_ENV}" LABELS "e2e;opencl"
      SKIP_RETURN_CODE 77 TIMEOUT 900)
  endforeach()
endif()
