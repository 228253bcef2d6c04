# The OpenCL device walk (SIEVE_KERNEL=opencl). Built where the Khronos
# headers are (Debian: opencl-c-headers) on POSIX systems: the programs
# load the OpenCL library at run time, so they link nothing new. Elsewhere
# opencl_absent.cpp stands in and SIEVE_KERNEL=opencl says so. The walk's
# OpenCL C source is embedded as a string (a generated header).
# sieve_opencl_sources(var) puts the right files into a globbed list of
# sources; kernels_opencl_sources lists them for explicit lists.
find_path(OPENCL_HEADERS_DIR CL/cl.h)
set(opencl_dir ${CMAKE_SOURCE_DIR}/kernels)
if(OPENCL_HEADERS_DIR AND NOT WIN32)
  include(${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake)
  embed_text(${opencl_dir}/walk_opencl.cl ${CMAKE_BINARY_DIR}/generated/kernels/walk_opencl_source.h
    walk_opencl_source)
  include_directories(${CMAKE_BINARY_DIR}/generated ${OPENCL_HEADERS_DIR})
  set(kernels_opencl_sources ${opencl_dir}/opencl_device.cpp ${opencl_dir}/opencl_launch.cpp
    ${opencl_dir}/opencl_loader_dlopen.cpp)
  set(SIEVE_OPENCL ON)
else()
  message(STATUS "OpenCL headers not found (install opencl-c-headers): no OpenCL kernel")
  set(kernels_opencl_sources ${opencl_dir}/opencl_absent.cpp)
  set(SIEVE_OPENCL OFF)
endif()

macro(sieve_opencl_sources var)
  list(FILTER ${var} EXCLUDE REGEX "/kernels/opencl_[a-z_]*\\.cpp$")
  list(APPEND ${var} ${kernels_opencl_sources})
endmacro()
