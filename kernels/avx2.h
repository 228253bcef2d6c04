// Entry points of the AVX2 translation unit (walk_avx2.cpp). It is
// compiled for AVX2 and FMA and must only be called after the kernel plan
// (plan.h) has found those extensions.
// This header holds declarations only, so that no inline code is shared
// between the AVX2 unit and the portable ones.
#pragma once
#include <cstdint>

#include "kernels/walk.h"

// Lanes of one vector walk: twelve vectors of four primes.
constexpr int avx2_lanes = walk_lanes;

// The big-step walks (walk.h): start residues, then one exact x*2^nstep
// mod p per lane and block; doubles and FMA below 2^52, 64-bit integer
// lanes above.
void avx2_walk_proth(const walk_args& args);
void avx2_walk_twin(const walk_args& args);
extern const walk_kernel avx2_walk;

// The walks start from the scalar x87 start residues of each six-prime
// batch (arith_x87.cpp, compiled without AVX2). Declared here again so
// that the AVX2 unit includes no header with inline code: an inline
// function compiled for AVX2 there could be the copy the linker keeps
// for every other caller.
void inverse_power_of_two(const uint64_t* p, uint32_t nstart, uint64_t start_power, int start_bits,
                          uint64_t* x);
