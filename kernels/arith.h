// Integer residue arithmetic modulo odd primes p < 2^62 that every kernel
// shares, on every target: halving, odd parts and a 64-bit Montgomery
// reduction. The x87 products are in arith_x87.h, the portable ones in
// arith_portable.h.
#pragma once
#include <cstdint>

// Prepares the calling thread for the kernels' arithmetic; every kernel
// thread calls it first. On x86-64 it sets the x87 control word to 64-bit
// significand and round toward zero (OR 0x0F00), which the x87 kernels
// need; elsewhere there is nothing to set.
void set_fpu_mode();

// x*2^-1 mod p for x < p < 2^63.
inline uint64_t half_mod(uint64_t x, uint64_t p) { return (x + (p & (0 - (x & 1)))) >> 1; }

// Splits a nonzero x into k*2^t with k odd: returns k, stores t.
inline uint64_t odd_part(uint64_t x, uint32_t& t) {
    t = (uint32_t)__builtin_ctzll(x);
    return x >> t;
}

// -p^-1 mod 2^64 for odd p, by Newton steps from a 5-bit start.
inline uint64_t neg_inverse64(uint64_t p) {
    uint32_t p32 = (uint32_t)p;
    uint32_t y = (3 * p32) ^ 2;  // correct to 5 bits
    y = 2 * y - p32 * y * y;     // 10 bits
    y = 2 * y - p32 * y * y;     // 20 bits
    y = 2 * y - p32 * y * y;     // 32 bits
    uint64_t y64 = y;
    return p * y64 * y64 - 2 * y64;  // one more step, negated: 64 bits
}

// T*2^-64 mod p for any 64-bit T, result in [0, p); nq = neg_inverse64(p).
inline uint64_t redc64(uint64_t T, uint64_t p, uint64_t nq) {
    uint64_t m = T * nq;
    uint64_t t = (uint64_t)(((unsigned __int128)m * p) >> 64) + (m != 0);
    if (t >= p) t -= p;
    return t;
}

