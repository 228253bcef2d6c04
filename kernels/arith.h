// Residue arithmetic modulo odd primes p < 2^62: products reduced with an
// x87 extended-precision reciprocal (round toward zero), halving, odd parts
// and a 64-bit Montgomery reduction. The kernels keep six primes in flight.
#pragma once
#include <cstdint>

// Sets the calling thread's x87 control word to 64-bit significand and
// round toward zero (OR 0x0F00). Every kernel thread must call it first.
void set_fpu_mode();

// x*x mod p; for 2^61 <= p < 2^62 the result may lie in [p, 2p).
// inv is 1/p computed in the thread's mode.
uint64_t square_mod(uint64_t x, uint64_t p, long double inv);
// x*2^nstep mod p, with step_inv = inv * 2^nstep; result in [0, p).
uint64_t shift_mod(uint64_t x, uint64_t p, long double step_inv, uint32_t nstep);
uint64_t half_mod(uint64_t x, uint64_t p);
// -p^-1 mod 2^64.
uint64_t neg_inverse64(uint64_t p);
// T*2^-64 mod p, result in [0, p).
uint64_t redc64(uint64_t T, uint64_t p, uint64_t nq);
// x[i] = 2^-nstart mod p[i] for the six primes, each in [0, p[i]).
void inverse_power_of_two(const uint64_t* p, uint32_t nstart, uint64_t start_power,
                          int start_bits, uint64_t* x);
