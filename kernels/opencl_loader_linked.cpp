// The OpenCL entry points of the BOINC GPU applications, which link the
// OpenCL loader library (BOINC's libboinc_opencl, which finds the assigned
// GPU, calls OpenCL itself and needs it linked): the table takes the
// linked functions, and there is nothing to load at run time.
#include "kernels/opencl_api.h"

bool opencl_load(opencl_api& cl, char*, size_t) {
    cl.GetPlatformIDs = clGetPlatformIDs;
    cl.GetPlatformInfo = clGetPlatformInfo;
    cl.GetDeviceIDs = clGetDeviceIDs;
    cl.GetDeviceInfo = clGetDeviceInfo;
    cl.CreateContext = clCreateContext;
    cl.CreateCommandQueue = clCreateCommandQueue;
    cl.CreateProgramWithSource = clCreateProgramWithSource;
    cl.BuildProgram = clBuildProgram;
    cl.GetProgramBuildInfo = clGetProgramBuildInfo;
    cl.CreateKernel = clCreateKernel;
    cl.GetKernelWorkGroupInfo = clGetKernelWorkGroupInfo;
    cl.CreateBuffer = clCreateBuffer;
    cl.SetKernelArg = clSetKernelArg;
    cl.EnqueueWriteBuffer = clEnqueueWriteBuffer;
    cl.EnqueueFillBuffer = clEnqueueFillBuffer;
    cl.EnqueueNDRangeKernel = clEnqueueNDRangeKernel;
    cl.EnqueueReadBuffer = clEnqueueReadBuffer;
    cl.WaitForEvents = clWaitForEvents;
    cl.ReleaseEvent = clReleaseEvent;
    cl.Flush = clFlush;
    return true;
}
