// Portable Proth/Riesel kernel: the walk of proth_kernel.cpp (blocks of
// nstep exponents from the top down, two blocks per pass, the same tests
// and the same order of solutions) with each big step x*2^nstep mod p a
// Shoup multiplication by w = 2^nstep mod p. Small nstep goes to the walks
// of small_p.cpp, as in the x87 kernel.
#include "kernels/arith_portable.h"
#include "kernels/kernels.h"
#include "kernels/portable.h"
#include "search/params.h"

void proth_kernel_portable(const uint64_t* batch, int live) {
    const uint64_t kmin = params.kmin, krange = params.kmax - params.kmin;
    const uint32_t nmin = params.nmin, nmax = params.nmax;
    const uint32_t nstart = params.nstart, nstep = params.nstep;
    const int c = params.search_sign;

    uint64_t x[6];
    inverse_power_of_two_portable(batch, nstart, params.start_power, params.start_bits, x);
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

    uint64_t w[6], wq[6];
#pragma GCC unroll 6
    for (int i = 0; i < 6; i++) {
        w[i] = (1ull << nstep) % batch[i];
        wq[i] = shoup_quotient(w[i], batch[i]);
    }

    // Two blocks per pass, exactly as the x87 kernel: the residues of the
    // second are computed while the first is tested; a block start below
    // 0 (nmin < nstep) ends the walk.
    int64_t n = nstart;
    for (;;) {
        n -= nstep;
#pragma GCC unroll 6
        for (int i = 0; i < 6; i++) x[i] = shoup_mul(x[i], w[i], wq[i], batch[i]);
        uint64_t y[6];
#pragma GCC unroll 6
        for (int i = 0; i < 6; i++) {
            y[i] = shoup_mul(x[i], w[i], wq[i], batch[i]);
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

void proth_group_portable(const uint64_t* primes, int nbatch, int live) {
    for (int b = 0; b < nbatch; b++) proth_kernel_portable(primes + 6 * b, b + 1 == nbatch ? live : 6);
}
