// The portable six-prime kernel family of the registry (portable.h), on
// every target: auto's kernels wherever no vector walk applies (they
// measured faster than the x87 ones at large nstep and at least as fast at
// small nstep and in the small-p walks), and off x86-64 the only ones.
#include "kernels/portable.h"
#include "kernels/registry.h"

extern const kernel_family portable_family = {
    .name = "portable",
    .proth = proth_kernel_portable,
    .twin = twin_kernel_portable,
    .select = select_six_prime,
};
