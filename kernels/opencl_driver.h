// The OpenCL driver of the device walk (opencl_driver.cpp, gpu.h's
// interface) as its device choosers see it: the device the variant linked
// into the program takes, and the numbered device list.
#pragma once
#include <cstdint>

#include "kernels/opencl_api.h"

struct device_options;

// The device of the run, as the variant linked into the program chooses
// it: opencl_choose_numbered.cpp (the standalone programs and the CPU
// BOINC applications) takes --device; opencl_choose_boinc.cpp (the BOINC
// GPU applications) takes the GPU the BOINC client assigned and --device
// where it assigned none. Called once, after opencl_load filled cl.
cl_device_id opencl_choose_device(const opencl_api& cl, const device_options& options);
// Device d of platform p in the order clinfo -l lists them (--device=p:d).
// A platform or device that does not exist is named on standard error and
// ends the process with status 1.
cl_device_id opencl_numbered_device(const opencl_api& cl, uint32_t p, uint32_t d);
