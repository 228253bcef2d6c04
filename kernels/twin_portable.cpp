// Portable twin kernel: the walk of the x87 kernel (six_prime_walk.h: both
// signs tested at once, the same order of solutions) with each big step a
// Shoup multiplication by 2^nstep mod p. Needs nstep >= 3.
#include "kernels/arith_portable.h"
#include "kernels/kernels.h"
#include "kernels/portable.h"
#include "kernels/six_prime_walk.h"

void twin_kernel_portable(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, int live) {
    uint64_t x[6];
    inverse_power_of_two_portable(batch, kp.nstart, kp.start_power, kp.start_bits, x);
    twin_walk(kp, sink, batch, x, live, [&] { return shoup_step(batch, kp.nstep); });
}
