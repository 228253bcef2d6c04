// The kernel table of the BOINC GPU applications: the OpenCL device walk,
// on the device that opencl_choose_boinc.cpp takes, with the x87 kernels
// only outside the walk's nstep range. SIEVE_KERNEL may be unset, auto or
// opencl; a CPU kernel is refused, since a task of a GPU app version holds
// a GPU the client reserved for it.
#include "kernels/registry.h"

extern const kernel_family x87_family, opencl_family;

namespace {

const kernel_family* const families[] = {&opencl_family};

}  // namespace

const kernel_registry linked_kernels = {
    .families = families,
    .auto_default = &opencl_family,
    .fallback = &x87_family,
    .unknown = "SIEVE_KERNEL=%.40s: the BOINC GPU applications run the OpenCL kernel only\n",
    .no_device = "",
};
