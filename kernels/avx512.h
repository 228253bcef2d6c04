// Entry points of the AVX-512 translation units (walk_avx512.cpp,
// power_avx512.cpp). They are compiled for AVX-512F/DQ/VL and must only be
// called after the kernel plan (plan.h) has found those extensions.
// This header holds declarations only, so that no inline code is shared
// between the AVX-512 units and the portable ones.
#pragma once
#include <cstdint>

#include "kernels/walk.h"

// Lanes of one vector walk: six vectors of eight primes.
constexpr int avx512_lanes = walk_lanes;

// x[i] = 2^-nstart mod primes[i] for avx512_lanes primes, each in [0, p),
// by vector Montgomery squaring. start_power and start_bits as for
// inverse_power_of_two (arith_x87.h).
void avx512_inverse_power_of_two(const uint64_t* primes, uint32_t nstart, uint64_t start_power,
                                 int start_bits, uint64_t* x);

// The big-step walks (walk.h): start residues, then one exact x*2^nstep
// mod p per lane and block.
void avx512_walk_proth(const walk_args& args);
void avx512_walk_twin(const walk_args& args);
extern const walk_kernel avx512_walk;
