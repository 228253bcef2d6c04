// The kernel table of targets other than x86-64 (ARM64 among them): the
// portable kernels and the discrete-log kernels. A kernel of another
// processor (x87, avx512, ...) ends the process rather than quietly
// running something else.
#include "kernels/registry.h"

extern const kernel_family portable_family, dlog_family;

namespace {

const kernel_family* const families[] = {&portable_family, &dlog_family};

}  // namespace

const kernel_registry linked_kernels = {
    .families = families,
    .auto_default = &portable_family,
    .fallback = &portable_family,
    .unknown = "SIEVE_KERNEL=%.40s: not available on this processor (use auto, portable or dlog)\n",
    .no_device = "this build has no OpenCL kernel",
};
