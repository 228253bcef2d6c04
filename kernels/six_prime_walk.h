// The block walk the six-prime kernels share (the x87 kernels and the
// portable ones differ only in how one big step x*2^nstep mod p is done).
// The residues of six primes go down the n range in blocks of nstep
// exponents, two blocks per pass: the residues of the second block are
// computed while the first is tested. n is signed so that a block start
// below 0 (nmin < nstep) ends the walk instead of wrapping.
//
// step(i, x) returns x*2^nstep mod batch[i] for x < batch[i]; test(i, x,
// b) tests lane i's residue x at block start b. Both are inlined, so each
// kernel compiles to its own straight loop.
#pragma once
#include <cstdint>

#include "kernels/arith.h"
#include "kernels/kernels.h"

template <class Step, class Test>
inline void six_prime_blocks(const kernel_params& kp, uint64_t* x, int live, const Step& step, const Test& test) {
    const uint32_t nmin = kp.nmin, nstep = kp.nstep;
    int64_t n = kp.nstart;
    for (;;) {
        n -= nstep;
#pragma GCC unroll 6
        for (int i = 0; i < 6; i++) x[i] = step(i, x[i]);
        uint64_t y[6];
#pragma GCC unroll 6
        for (int i = 0; i < 6; i++) {
            y[i] = step(i, x[i]);
            if (i < live) test(i, x[i], (uint32_t)n);
        }
        n -= nstep;
        if (n < 0) break;
#pragma GCC unroll 6
        for (int i = 0; i < 6; i++) {
            x[i] = y[i];
            if (i < live) test(i, x[i], (uint32_t)n);
        }
        if (n <= (int64_t)nmin) break;
    }
}

// Proth/Riesel blocks: x holds the residues of -c*2^-nstart. Since
// kmax*2^(nstep-1) < p, a block's only odd solution is the odd part of its
// start residue, with n = block start + its trailing zeros. The top block
// ends at nmax, so it may be shorter than nstep. make_step() builds the
// step only when there are blocks below the top one.
template <class MakeStep>
inline void proth_blocks(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, uint64_t* x,
                         int live, const MakeStep& make_step) {
    const uint64_t kmin = kp.kmin, krange = kp.kmax - kp.kmin;
    const uint32_t nmax = kp.nmax, nstart = kp.nstart, nstep = kp.nstep;
    const int c = kp.search_sign;
    for (int i = 0; i < live; i++) {
        uint32_t t;
        uint64_t k = odd_part(x[i], t);
        if (k - kmin <= krange && (uint64_t)nstart + t <= nmax) sink(batch[i], k, nstart + t, c);
    }
    if (nstart <= kp.nmin) return;
    six_prime_blocks(kp, x, live, make_step(), [&](int i, uint64_t xi, uint32_t b) {
        uint32_t t;
        uint64_t k = odd_part(xi, t);
        if (k - kmin <= krange && t < nstep) sink(batch[i], k, b + t, c);
    });
}

// The Proth/Riesel search of a batch from the residues x of 2^-nstart:
// the sign step (the k looked for is -c*2^-n), then the walks of
// small_p.cpp when nstep <= 2, else the block walk.
template <class MakeStep>
inline void proth_walk(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, uint64_t* x,
                       int live, const MakeStep& make_step) {
    if (kp.search_sign == 1) {
#pragma GCC unroll 6
        for (int i = 0; i < 6; i++) x[i] = batch[i] - x[i];
    }
    if (kp.nstep <= 2) {
        if (kp.use_alt)
            small_p_alternate(kp, sink, batch, x, live);
        else
            small_p_standard(kp, sink, batch, x, live);
        return;
    }
    proth_blocks(kp, sink, batch, x, live, make_step);
}

// Tests the twin residue x of 2^-b for the block starting at b; t_limit
// bounds b + t (the top block ends at nmax, the others after nstep
// values). The block's solutions k*2^j equal x (c = -1) or p - x (c = +1)
// exactly; the even one of the two gives j >= 1, the odd one j = 0. Which
// one is even depends on the data and cannot be predicted, so the choice
// is made with a mask instead of a branch; only the rare hits branch.
inline void twin_test(const solution_sink& sink, uint64_t p, uint64_t x, uint32_t b, uint64_t kmin, uint64_t krange,
                      uint64_t t_limit) {
    const uint64_t odd_mask = 0 - (x & 1);
    const uint64_t e = x ^ ((x ^ (p - x)) & odd_mask);
    const int ce = (x & 1) ? 1 : -1;
    uint32_t t;
    uint64_t k = odd_part(e, t);
    if (k - kmin <= krange && t < t_limit) sink(p, k, b + t, ce);
    const uint64_t o = p - e;
    if (o - kmin <= krange) sink(p, o, b, -ce);
}

// Twin: x holds the residues of 2^-nstart; both signs are tested at once.
// nstep >= 3 (the twin form has no small-p walk).
template <class MakeStep>
inline void twin_walk(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, uint64_t* x,
                      int live, const MakeStep& make_step) {
    const uint64_t kmin = kp.kmin, krange = kp.kmax - kp.kmin;
    const uint32_t nmax = kp.nmax, nstart = kp.nstart, nstep = kp.nstep;
    for (int i = 0; i < live; i++)
        twin_test(sink, batch[i], x[i], nstart, kmin, krange, (uint64_t)nmax - nstart + 1);
    if (nstart <= kp.nmin) return;
    six_prime_blocks(kp, x, live, make_step(),
                     [&](int i, uint64_t xi, uint32_t b) { twin_test(sink, batch[i], xi, b, kmin, krange, nstep); });
}
