// Stand-in for the OpenCL family in builds without the OpenCL headers:
// SIEVE_KERNEL=opencl names what is missing and ends with status 1.
#include "host/host.h"
#include "kernels/opencl.h"

void opencl_select(kernel_plan&, const kernel_params&) {
    host_error("SIEVE_KERNEL=opencl: this build has no OpenCL support (built without the OpenCL headers)\n");
    host_exit(1);
}
