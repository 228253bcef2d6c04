// Twin kernel: for six primes, every (k, n, c) with p | k*2^n + c for both
// signs at once. With x the residue of 2^-b at a block start b, the block's
// solutions k*2^j (0 <= j < nstep) equal x (c = -1) or p - x (c = +1)
// exactly; the even one of the two gives j >= 1, the odd one j = 0.
#include <cmath>

#include "host/host.h"
#include "kernels/arith_x87.h"
#include "kernels/kernels.h"
#include "search/params.h"

namespace {

// Tests the residue x of 2^-b for the block starting at b; t_limit bounds
// b + t (the top block ends at nmax, the others after nstep values).
inline void twin_test(uint64_t p, uint64_t x, uint32_t b, uint64_t kmin, uint64_t krange,
                      uint64_t t_limit) {
    // Which of x and p - x is even depends on the data and cannot be
    // predicted, so the choice is made with a mask instead of a branch;
    // only the rare hits branch.
    const uint64_t odd_mask = 0 - (x & 1);
    const uint64_t e = x ^ ((x ^ (p - x)) & odd_mask);
    const int ce = (x & 1) ? 1 : -1;
    uint32_t t;
    uint64_t k = odd_part(e, t);
    if (k - kmin <= krange && t < t_limit) check_candidate(p, k, b + t, ce);
    const uint64_t o = p - e;
    if (o - kmin <= krange) check_candidate(p, o, b, -ce);
}

}  // namespace

void twin_kernel(const uint64_t* batch, int live) {
    const uint64_t kmin = params.kmin, krange = params.kmax - params.kmin;
    const uint32_t nmin = params.nmin, nmax = params.nmax;
    const uint32_t nstart = params.nstart, nstep = params.nstep;

    if (nstep <= 2) {
        host_error("Error: twin searching not implemented for such a small P.\n");
        host_exit(1);
    }

    long double inv[6];
    reciprocals(batch, inv);
    uint64_t x[6];
    inverse_power_of_two(batch, inv, nstart, params.start_power, params.start_bits, x);

    // Top block: n = nstart + t must not pass nmax.
    for (int i = 0; i < live; i++) twin_test(batch[i], x[i], nstart, kmin, krange, (uint64_t)nmax - nstart + 1);
    if (nstart <= nmin) return;

    long double step_inv[6];
#pragma GCC unroll 6
    for (int i = 0; i < 6; i++) step_inv[i] = ldexpl(inv[i], (int)nstep);

    // Two blocks per pass, as in the Proth/Riesel kernel; a block start
    // below 0 ends the walk.
    int64_t n = nstart;
    for (;;) {
        n -= nstep;
#pragma GCC unroll 6
        for (int i = 0; i < 6; i++) x[i] = shift_mod(x[i], batch[i], step_inv[i], nstep);
        uint64_t y[6];
#pragma GCC unroll 6
        for (int i = 0; i < 6; i++) {
            y[i] = shift_mod(x[i], batch[i], step_inv[i], nstep);
            if (i < live) twin_test(batch[i], x[i], (uint32_t)n, kmin, krange, nstep);
        }
        n -= nstep;
        if (n < 0) break;
#pragma GCC unroll 6
        for (int i = 0; i < 6; i++) {
            x[i] = y[i];
            if (i < live) twin_test(batch[i], x[i], (uint32_t)n, kmin, krange, nstep);
        }
        if (n <= (int64_t)nmin) break;
    }
}
