// Twin kernel: for six primes, every (k, n, c) with p | k*2^n + c for both
// signs at once. With x the residue of 2^-b at a block start b, the block's
// solutions k*2^j (0 <= j < nstep) equal x (c = -1) or p - x (c = +1)
// exactly (six_prime_walk.h); each big step is a shift_mod with the x87
// reciprocal scaled by 2^nstep. Needs nstep >= 3.
#include <cmath>

#include "kernels/arith_x87.h"
#include "kernels/kernels.h"
#include "kernels/six_prime_walk.h"

void twin_kernel(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, int live) {
    long double inv[6];
    reciprocals(batch, inv);
    uint64_t x[6];
    inverse_power_of_two(batch, inv, kp.nstart, kp.start_power, kp.start_bits, x);
    twin_walk(kp, sink, batch, x, live, [&] { return x87_step(batch, inv, kp.nstep); });
}
