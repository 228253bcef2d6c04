// The Proth/Riesel walks for small primes (nstep 1 or 2), where a block of
// exponents can hold more than one solution: the residue of -c*2^-n is
// walked up from nstart to nmax one n at a time, halving at each step.
// The six primes go in three pairs whose two walks are interleaved.
#include "kernels/arith.h"
#include "kernels/kernels.h"

namespace {

// n may run past nmax by up to 63 in the standard walk; such solutions are
// handed on (and dropped by the search's candidate check) unless n leaves
// 32 bits.
inline void hand_on(const solution_sink& sink, uint64_t p, uint64_t k, uint64_t n, int c) {
    if (n <= UINT32_MAX) sink(p, k, (uint32_t)n, c);
}

}  // namespace

void small_p_alternate(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, const uint64_t* x,
                       int live) {
    const uint64_t kmin = kp.kmin, krange = kp.kmax - kp.kmin;
    const uint32_t nmax = kp.nmax;
    const int c = kp.search_sign;
    for (int a = 0; a < live; a += 2) {
        const int b = a + 1;
        const bool b_live = b < live;
        const uint64_t pa = batch[a], pb = batch[b];
        uint64_t xa = x[a], xb = x[b];
        for (uint64_t n = kp.nstart;; n++) {
            if (xa - kmin <= krange) sink(pa, xa, (uint32_t)n, c);
            if (b_live && xb - kmin <= krange) sink(pb, xb, (uint32_t)n, c);
            if (n + 1 > nmax) break;
            xa = half_mod(xa, pa);
            xb = half_mod(xb, pb);
        }
    }
}

void small_p_standard(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, const uint64_t* x,
                      int live) {
    const uint64_t kmin = kp.kmin, krange = kp.kmax - kp.kmin;
    const uint32_t nmax = kp.nmax;
    const int c = kp.search_sign;
    for (int a = 0; a < live; a += 2) {
        const int b = a + 1;
        const bool b_live = b < live;
        const uint64_t pa = batch[a], pb = batch[b];
        uint64_t xa = x[a], xb = x[b];
        uint64_t na = kp.nstart, nb = kp.nstart;
        // Joint walk: each run of even residues is one shift; the odd part
        // is the residue of the n it lands on.
        bool a_done;
        for (;;) {
            uint32_t t;
            xa = odd_part(xa, t);
            na += t;
            xb = odd_part(xb, t);
            nb += t;
            if (xa - kmin <= krange) hand_on(sink, pa, xa, na, c);
            if (b_live && xb - kmin <= krange) hand_on(sink, pb, xb, nb, c);
            if (na + 1 > nmax) {
                a_done = true;
                break;
            }
            if (nb + 1 > nmax) {
                a_done = false;
                break;
            }
            xa = (xa + pa) >> 1;  // both odd: half_mod
            na++;
            xb = (xb + pb) >> 1;
            nb++;
        }
        // Tail: the other prime goes on alone, one n at a time, to nmax.
        if (a_done && !b_live) continue;
        uint64_t p = a_done ? pb : pa;
        uint64_t xt = a_done ? xb : xa;
        uint64_t n = a_done ? nb : na;
        while (n < nmax) {
            xt = half_mod(xt, p);
            n++;
            if (xt - kmin <= krange) sink(p, xt, (uint32_t)n, c);
        }
    }
}
