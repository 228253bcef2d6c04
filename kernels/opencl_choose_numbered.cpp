// The OpenCL device of the standalone programs and the CPU BOINC
// applications: the one --device=PLATFORM:DEVICE names (default 0:0).
#include "kernels/opencl.h"
#include "kernels/opencl_device.h"

cl_device_id opencl_choose_device() { return opencl_numbered_device(opencl_settings.platform, opencl_settings.device); }
