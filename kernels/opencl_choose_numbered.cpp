// The OpenCL device of the standalone programs and the CPU BOINC
// applications: the one --device=PLATFORM:DEVICE names (default 0:0).
#include "kernels/options.h"
#include "kernels/opencl_driver.h"

cl_device_id opencl_choose_device(const opencl_api& cl, const device_options& options) {
    return opencl_numbered_device(cl, options.platform, options.device);
}
