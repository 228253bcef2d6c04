// x87 residue arithmetic modulo odd primes p < 2^62: products reduced with
// an extended-precision reciprocal (round toward zero). The six-prime x87
// kernels keep six primes in flight. x86-64 only (CMake compiles the files
// that include it only there).
//
// The reductions depend on the thread's x87 mode: 64-bit significand and
// round toward zero (set_fpu_mode). Every rounding of a quotient estimate
// then goes down, so an estimate never exceeds the true quotient and the
// remainder, computed in wrapping 64-bit arithmetic, is exact and at most a
// small multiple of p. Loads, stores and the integer conversion are written
// as x87 instructions so that the compiler neither folds them at compile
// time (in its own rounding mode) nor routes them through 64-bit doubles.
#pragma once
#include <cmath>
#include <cstdint>

#include "kernels/arith.h"

// x as an 80-bit value; exact for x < 2^63.
inline long double fp_load(uint64_t x) {
    long double r;
    __asm__("fildll %1" : "=t"(r) : "m"(x));
    return r;
}

// v converted to a signed 64-bit integer in the current rounding mode
// (toward zero under set_fpu_mode).
inline int64_t fp_to_int(long double v) {
    int64_t q;
    __asm__("fistpll %0" : "=m"(q) : "t"(v) : "st");
    return q;
}

// 1/p in the thread's mode (rounded toward zero), extended precision.
inline long double reciprocal(uint64_t p) { return 1.0L / fp_load(p); }

// x*x mod p for x < p, result in [0, p). inv is reciprocal(p). The three
// roundings of the estimate leave it at most two short for p < 2^62 (one
// for p < 2^61), hence two conditional subtractions.
inline uint64_t square_mod(uint64_t x, uint64_t p, long double inv) {
    long double xf = fp_load(x);
    uint64_t q = (uint64_t)fp_to_int(xf * xf * inv);
    uint64_t r = x * x - q * p;
    if (r >= p) r -= p;
    if (r >= p) r -= p;
    return r;
}

// x*2^nstep mod p for x < p and nstep <= 62, result in [0, p); step_inv is
// reciprocal(p) scaled exactly by 2^nstep. The quotient is below 2^62 and
// its two roundings lose less than one unit, so one subtraction suffices.
inline uint64_t shift_mod(uint64_t x, uint64_t p, long double step_inv, uint32_t nstep) {
    uint64_t q = (uint64_t)fp_to_int(fp_load(x) * step_inv);
    uint64_t r = (x << nstep) - q * p;
    if (r >= p) r -= p;
    return r;
}

// The big step of the six-prime walk (six_prime_walk.h) for a batch:
// x*2^nstep mod p[i] by shift_mod, from the batch's reciprocals.
struct x87_step {
    const uint64_t* p;
    long double step_inv[6];
    uint32_t nstep;
    x87_step(const uint64_t* batch, const long double* inv, uint32_t s) : p(batch), nstep(s) {
#pragma GCC unroll 6
        for (int i = 0; i < 6; i++) step_inv[i] = ldexpl(inv[i], (int)s);
    }
    uint64_t operator()(int i, uint64_t x) const { return shift_mod(x, p[i], step_inv[i], nstep); }
};

// inv[i] = reciprocal(p[i]) for the six primes of a batch.
void reciprocals(const uint64_t* p, long double* inv);

// x[i] = 2^-nstart mod p[i] for the six primes, each in [0, p[i]).
// start_power = 2^(64-h) with h the top six bits of nstart, and start_bits
// the index of the highest bit still to process, or start_power = 0 to
// process every bit of nstart.
void inverse_power_of_two(const uint64_t* p, uint32_t nstart, uint64_t start_power,
                          int start_bits, uint64_t* x);
// The same with the reciprocals already computed.
void inverse_power_of_two(const uint64_t* p, const long double* inv, uint32_t nstart,
                          uint64_t start_power, int start_bits, uint64_t* x);
