// Proth/Riesel kernel: for six primes, every (k, n) with p | k*2^n + c.
// The residue of -c*2^-n is walked down the n range in blocks of nstep
// exponents; since kmax*2^(nstep-1) < p, a block's only odd solution is the
// odd part of its start residue, with n = block start + its trailing zeros.
// Small nstep goes to the walks of small_p.cpp.
#include <cmath>

#include "kernels/arith_x87.h"
#include "kernels/kernels.h"
#include "search/params.h"

void proth_kernel(const uint64_t* batch, int live) {
    const uint64_t kmin = params.kmin, krange = params.kmax - params.kmin;
    const uint32_t nmin = params.nmin, nmax = params.nmax;
    const uint32_t nstart = params.nstart, nstep = params.nstep;
    const int c = params.search_sign;

    long double inv[6];
    reciprocals(batch, inv);
    uint64_t x[6];
    inverse_power_of_two(batch, inv, nstart, params.start_power, params.start_bits, x);
    // x is 2^-n; the k we look for is -c*2^-n.
    if (c == 1) {
#pragma GCC unroll 6
        for (int i = 0; i < 6; i++) x[i] = batch[i] - x[i];
    }

    if (nstep <= 2) {
        if (params.use_alt)
            small_p_alternate(batch, x, live);
        else
            small_p_standard(batch, x, live);
        return;
    }

    // Top block: it ends at nmax, so it may be shorter than nstep.
    for (int i = 0; i < live; i++) {
        uint32_t t;
        uint64_t k = odd_part(x[i], t);
        if (k - kmin <= krange && (uint64_t)nstart + t <= nmax) check_candidate(batch[i], k, nstart + t, c);
    }
    if (nstart <= nmin) return;

    long double step_inv[6];
#pragma GCC unroll 6
    for (int i = 0; i < 6; i++) step_inv[i] = ldexpl(inv[i], (int)nstep);

    // Two blocks per pass: the residues of the second are computed while
    // the first is tested. n is signed so that a block start below 0
    // (nmin < nstep) ends the walk instead of wrapping.
    int64_t n = nstart;
    for (;;) {
        n -= nstep;
#pragma GCC unroll 6
        for (int i = 0; i < 6; i++) x[i] = shift_mod(x[i], batch[i], step_inv[i], nstep);
        uint64_t y[6];
#pragma GCC unroll 6
        for (int i = 0; i < 6; i++) {
            y[i] = shift_mod(x[i], batch[i], step_inv[i], nstep);
            uint32_t t;
            uint64_t k = odd_part(x[i], t);
            if (i < live && k - kmin <= krange && t < nstep) check_candidate(batch[i], k, (uint32_t)n + t, c);
        }
        n -= nstep;
        if (n < 0) break;
#pragma GCC unroll 6
        for (int i = 0; i < 6; i++) {
            x[i] = y[i];
            uint32_t t;
            uint64_t k = odd_part(x[i], t);
            if (i < live && k - kmin <= krange && t < nstep) check_candidate(batch[i], k, (uint32_t)n + t, c);
        }
        if (n <= (int64_t)nmin) break;
    }
}
