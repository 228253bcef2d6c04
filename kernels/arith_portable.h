// Portable residue arithmetic modulo odd primes p < 2^62, in standard C++
// with 128-bit integer products (no floating point, no assembly): the
// multiplication by a fixed factor with a precomputed quotient (Shoup) that
// takes the portable kernels' big steps, and Montgomery products for the
// start residues.
#pragma once
#include <cstdint>

#include "kernels/arith.h"

// floor(w*2^64/p) for w < p: the precomputed quotient of shoup_mul.
inline uint64_t shoup_quotient(uint64_t w, uint64_t p) {
    return (uint64_t)(((unsigned __int128)w << 64) / p);
}

// x*w mod p for any x < 2^64, w < p < 2^63, wq = shoup_quotient(w, p),
// result in [0, p). q = hi(x*wq) is the quotient x*w/p or one less, so
// x*w - q*p lies in [0, 2p) and its wrapping 64-bit value is exact.
inline uint64_t shoup_mul(uint64_t x, uint64_t w, uint64_t wq, uint64_t p) {
    const uint64_t q = (uint64_t)(((unsigned __int128)x * wq) >> 64);
    uint64_t r = x * w - q * p;
    if (r >= p) r -= p;
    return r;
}

// a*b*2^-64 mod p for a, b < p < 2^62, result in [0, p); nq =
// neg_inverse64(p). The unreduced sum is below 2p.
inline uint64_t mont_mul(uint64_t a, uint64_t b, uint64_t p, uint64_t nq) {
    const unsigned __int128 t = (unsigned __int128)a * b;
    const uint64_t lo = (uint64_t)t, m = lo * nq;
    uint64_t r = (uint64_t)(t >> 64) + (uint64_t)(((unsigned __int128)m * p) >> 64) + (lo != 0);
    if (r >= p) r -= p;
    return r;
}

// The big step of the six-prime walk (six_prime_walk.h) for a batch:
// x*2^nstep mod p[i] as a Shoup multiplication by w = 2^nstep mod p[i].
struct shoup_step {
    const uint64_t* p;
    uint64_t w[6], wq[6];
    shoup_step(const uint64_t* batch, uint32_t nstep) : p(batch) {
#pragma GCC unroll 6
        for (int i = 0; i < 6; i++) {
            w[i] = (1ull << nstep) % batch[i];
            wq[i] = shoup_quotient(w[i], batch[i]);
        }
    }
    uint64_t operator()(int i, uint64_t x) const { return shoup_mul(x, w[i], wq[i], p[i]); }
};

// x[i] = 2^-nstart mod p[i] for the six primes of a batch, each in
// [0, p[i]), by Montgomery squaring; the same contract and the same values
// as the x87 inverse_power_of_two (start_power = 2^(64-h) for the top bits
// h of nstart, start_bits the highest bit still to process, or
// start_power = 0 to process every bit).
void inverse_power_of_two_portable(const uint64_t* p, uint32_t nstart, uint64_t start_power,
                                   int start_bits, uint64_t* x);
