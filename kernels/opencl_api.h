// The OpenCL entry points the device walk uses, reached through a table
// of function pointers (a member of the OpenCL driver's state,
// opencl_driver.cpp) that opencl_load fills at run time from the system's
// OpenCL loader. The programs link no OpenCL library, so they
// start on machines that have none; only SIEVE_KERNEL=opencl needs one.
// The declarations (types only) come from the Khronos headers.
#pragma once
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <cstddef>

struct opencl_api {
    decltype(&clGetPlatformIDs) GetPlatformIDs;
    decltype(&clGetPlatformInfo) GetPlatformInfo;
    decltype(&clGetDeviceIDs) GetDeviceIDs;
    decltype(&clGetDeviceInfo) GetDeviceInfo;
    decltype(&clCreateContext) CreateContext;
    decltype(&clCreateCommandQueue) CreateCommandQueue;
    decltype(&clCreateProgramWithSource) CreateProgramWithSource;
    decltype(&clBuildProgram) BuildProgram;
    decltype(&clGetProgramBuildInfo) GetProgramBuildInfo;
    decltype(&clCreateKernel) CreateKernel;
    decltype(&clGetKernelWorkGroupInfo) GetKernelWorkGroupInfo;
    decltype(&clCreateBuffer) CreateBuffer;
    decltype(&clSetKernelArg) SetKernelArg;
    decltype(&clEnqueueWriteBuffer) EnqueueWriteBuffer;
    decltype(&clEnqueueFillBuffer) EnqueueFillBuffer;
    decltype(&clEnqueueNDRangeKernel) EnqueueNDRangeKernel;
    decltype(&clEnqueueReadBuffer) EnqueueReadBuffer;
    decltype(&clWaitForEvents) WaitForEvents;
    decltype(&clReleaseEvent) ReleaseEvent;
    decltype(&clFlush) Flush;
};

// Loads the OpenCL loader library and fills cl. On failure returns false
// with a message naming what is missing in why (size bytes).
bool opencl_load(opencl_api& cl, char* why, size_t size);
