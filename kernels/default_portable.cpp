// The portable kernels as proth_kernel and twin_kernel (the names the
// kernel tests use for a target's reference kernels) where the target has
// no x87 kernels, and the per-thread set-up, which has no floating-point
// mode to set (the portable arithmetic is integer only).
#include "kernels/arith.h"
#include "kernels/kernels.h"
#include "kernels/portable.h"

void set_fpu_mode() {}

void proth_kernel(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, int live) {
    proth_kernel_portable(kp, sink, batch, live);
}
void twin_kernel(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, int live) {
    twin_kernel_portable(kp, sink, batch, live);
}
