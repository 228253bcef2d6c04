// Proth/Riesel kernel: for six primes, every (k, n) with p | k*2^n + c.
// The residue of -c*2^-n is walked down the n range in blocks of nstep
// exponents (six_prime_walk.h), each big step a shift_mod with the x87
// reciprocal scaled by 2^nstep. Small nstep goes to the walks of
// small_p.cpp.
#include <cmath>

#include "kernels/arith_x87.h"
#include "kernels/kernels.h"
#include "kernels/six_prime_walk.h"

void proth_kernel(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, int live) {
    long double inv[6];
    reciprocals(batch, inv);
    uint64_t x[6];
    inverse_power_of_two(batch, inv, kp.nstart, kp.start_power, kp.start_bits, x);
    proth_walk(kp, sink, batch, x, live, [&] { return x87_step(batch, inv, kp.nstep); });
}
