// The OpenCL family's registry entry in builds without the OpenCL headers:
// SIEVE_KERNEL=opencl names what is missing and ends with status 1.
#include "host/host.h"
#include "kernels/registry.h"

extern const kernel_family opencl_family = {
    .name = "opencl",
    .select =
        [](kernel_plan&, const kernel_params&, const kernel_choice&) {
            host_error("SIEVE_KERNEL=opencl: this build has no OpenCL support (built without the OpenCL headers)\n");
            host_exit(1);
        },
    .device = true,
};
