// The x87 six-prime kernel family of the registry (x86-64 only): the
// kernels of proth_kernel.cpp and twin_kernel.cpp, and beside the vector
// walks and the device walk the six-prime kernels of x86-64's tables.
#include "kernels/kernels.h"
#include "kernels/registry.h"

extern const kernel_family x87_family = {
    .name = "x87",
    .proth = proth_kernel,
    .twin = twin_kernel,
    .select = select_six_prime,
};
