// Twin kernel: for six primes, every (k, n, c) with p | k*2^n + c for both
// signs at once. With x the residue of 2^-b at a block start b, the block's
// solutions k*2^j (0 <= j < nstep) equal x (c = -1) or p - x (c = +1)
// exactly (six_prime_walk.h); each big step is a shift_mod with the x87
// reciprocal scaled by 2^nstep.
#include <cmath>

#include "kernels/arith_x87.h"
#include "kernels/kernels.h"
#include "kernels/six_prime_walk.h"
#include "search/params.h"

void twin_kernel(const uint64_t* batch, int live) {
    twin_require_big_step();
    long double inv[6];
    reciprocals(batch, inv);
    uint64_t x[6];
    inverse_power_of_two(batch, inv, params.nstart, params.start_power, params.start_bits, x);
    twin_walk(batch, x, live, [&] { return x87_step(batch, inv, params.nstep); });
}
