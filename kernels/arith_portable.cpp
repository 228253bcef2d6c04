// The portable start of every kernel call: 2^-nstart modulo the six primes
// of a batch by Montgomery squaring, in lockstep. Halving commutes with the
// Montgomery factor 2^64, so the walk over the bits of nstart squares and
// halves the Montgomery forms directly; one reduction leaves the form. A
// small nstart takes plain halvings of 1 instead.
#include "kernels/arith_portable.h"

namespace {

// Largest nstart whose start residue is taken by plain halvings.
constexpr uint32_t few_halvings = 16;

}  // namespace

void inverse_power_of_two_portable(const uint64_t* p, uint32_t nstart, uint64_t start_power,
                                   int start_bits, uint64_t* x) {
    uint64_t nq[6], m[6];
#pragma GCC unroll 6
    for (int i = 0; i < 6; i++) nq[i] = neg_inverse64(p[i]);
    int bit;
    if (start_power != 0) {
        // 2^(64-h) is the Montgomery form of 2^-h; the search keeps it
        // below every prime, so the division is only a guard.
        for (int i = 0; i < 6; i++) m[i] = start_power < p[i] ? start_power : start_power % p[i];
        bit = start_bits;
    } else if (nstart <= few_halvings) {
        // 2^-nstart as nstart halvings of 1: cheaper than the divisions
        // and products below while nstart is this small (as in a run over
        // one or a few n, where the start is most of a kernel call).
        for (int i = 0; i < 6; i++) {
            uint64_t y = 1;
            for (uint32_t j = 0; j < nstart; j++) y = half_mod(y, p[i]);
            x[i] = y;
        }
        return;
    } else {
        // 2^63 mod p, the Montgomery form of 2^-1, for the highest bit.
        for (int i = 0; i < 6; i++) m[i] = (1ull << 63) % p[i];
        bit = 30 - __builtin_clz(nstart);
    }
    for (; bit >= 0; bit--) {
#pragma GCC unroll 6
        for (int i = 0; i < 6; i++) m[i] = mont_mul(m[i], m[i], p[i], nq[i]);
        if ((nstart >> bit) & 1) {
#pragma GCC unroll 6
            for (int i = 0; i < 6; i++) m[i] = half_mod(m[i], p[i]);
        }
    }
#pragma GCC unroll 6
    for (int i = 0; i < 6; i++) x[i] = redc64(m[i], p[i], nq[i]);
}
