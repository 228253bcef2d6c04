// The kernel table of the x86-64 programs: every family, chosen at run
// time (the OpenCL family being the stand-in where the build has no OpenCL
// headers, opencl_absent.cpp). The unknown-kernel line names every x86-64
// family whether the build has OpenCL or not.
#include "kernels/registry.h"

extern const kernel_family avx512_family, avx2_family, x87_family, portable_family, dlog_family, opencl_family;

namespace {

// In auto's order of preference for the families auto may take.
const kernel_family* const families[] = {
    &avx512_family, &avx2_family, &x87_family, &portable_family, &dlog_family, &opencl_family,
};

}  // namespace

const kernel_registry linked_kernels = {
    .families = families,
    .auto_default = &portable_family,
    .fallback = &x87_family,
    .unknown = "SIEVE_KERNEL=%.40s: unknown kernel (use auto, x87, avx512, avx2, portable, dlog or opencl)\n",
    .no_device = "SIEVE_KERNEL is not opencl",
};
