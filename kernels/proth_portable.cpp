// Portable Proth/Riesel kernel: the walk of the x87 kernel
// (six_prime_walk.h: the same tests and the same order of solutions) with
// each big step x*2^nstep mod p a Shoup multiplication by w = 2^nstep mod
// p. Small nstep goes to the walks of small_p.cpp, as in the x87 kernel.
#include "kernels/arith_portable.h"
#include "kernels/kernels.h"
#include "kernels/portable.h"
#include "kernels/six_prime_walk.h"

void proth_kernel_portable(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, int live) {
    uint64_t x[6];
    inverse_power_of_two_portable(batch, kp.nstart, kp.start_power, kp.start_bits, x);
    proth_walk(kp, sink, batch, x, live, [&] { return shoup_step(batch, kp.nstep); });
}
