// Portable twin kernel: the walk of twin_kernel.cpp (the residue of 2^-b
// at each block start b, both signs tested at once, the same order of
// solutions) with each big step a Shoup multiplication by 2^nstep mod p.
#include "host/host.h"
#include "kernels/arith_portable.h"
#include "kernels/kernels.h"
#include "kernels/portable.h"
#include "search/params.h"

namespace {

// Tests the residue x of 2^-b for the block starting at b; t_limit bounds
// b + t (the top block ends at nmax, the others after nstep values). The
// even one of x and p - x is chosen with a mask, as in the x87 kernel.
inline void twin_test(uint64_t p, uint64_t x, uint32_t b, uint64_t kmin, uint64_t krange,
                      uint64_t t_limit) {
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

void twin_kernel_portable(const uint64_t* batch, int live) {
    const uint64_t kmin = params.kmin, krange = params.kmax - params.kmin;
    const uint32_t nmin = params.nmin, nmax = params.nmax;
    const uint32_t nstart = params.nstart, nstep = params.nstep;

    if (nstep <= 2) {
        host_error("Error: twin searching not implemented for such a small P.\n");
        host_exit(1);
    }

    uint64_t x[6];
    inverse_power_of_two_portable(batch, nstart, params.start_power, params.start_bits, x);

    // Top block: n = nstart + t must not pass nmax.
    for (int i = 0; i < live; i++) twin_test(batch[i], x[i], nstart, kmin, krange, (uint64_t)nmax - nstart + 1);
    if (nstart <= nmin) return;

    uint64_t w[6], wq[6];
#pragma GCC unroll 6
    for (int i = 0; i < 6; i++) {
        w[i] = (1ull << nstep) % batch[i];
        wq[i] = shoup_quotient(w[i], batch[i]);
    }

    // Two blocks per pass, as in the x87 kernel; a block start below 0
    // ends the walk.
    int64_t n = nstart;
    for (;;) {
        n -= nstep;
#pragma GCC unroll 6
        for (int i = 0; i < 6; i++) x[i] = shoup_mul(x[i], w[i], wq[i], batch[i]);
        uint64_t y[6];
#pragma GCC unroll 6
        for (int i = 0; i < 6; i++) {
            y[i] = shoup_mul(x[i], w[i], wq[i], batch[i]);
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

void twin_group_portable(const uint64_t* primes, int nbatch, int live) {
    for (int b = 0; b < nbatch; b++) twin_kernel_portable(primes + 6 * b, b + 1 == nbatch ? live : 6);
}
