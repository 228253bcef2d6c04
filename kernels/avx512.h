// Entry points of the AVX-512 translation units (walk_avx512.cpp,
// power_avx512.cpp). They are compiled for AVX-512F/DQ/VL and must only be
// called after kernel_select (dispatch.h) has found those extensions.
// This header holds declarations only, so that no inline code is shared
// between the AVX-512 units and the portable ones.
#pragma once
#include <cstdint>

// Lanes of one vector walk: six vectors of eight primes, i.e. eight
// six-prime batches.
constexpr int avx512_lanes = 48;

// Called for every lane whose residue at a block passes the cheap
// pre-test (a necessary condition for a solution), in walk order: blocks
// from the top down, lanes in ascending order within a block. x is the
// lane's residue at the block start (Proth/Riesel: of -c*2^-b; twin: of
// 2^-b); block is the block index (0 = top block at nstart).
using avx512_candidate_fn = void (*)(void* ctx, int lane, uint32_t block, uint64_t x);

struct avx512_walk_args {
    const uint64_t* primes;  // avx512_lanes odd primes below 2^62
    uint64_t live_mask;      // lanes whose candidates are wanted
    uint32_t nstart, nstep;  // 3 <= nstep <= 62
    uint64_t start_power;
    int start_bits;
    uint32_t blocks;         // index of the last block to test
    int kbits;               // bit length of kmax
    int negate;              // Proth/Riesel: 1 to start from -2^-nstart (c = +1)
    avx512_candidate_fn candidate;
    void* ctx;
};

// x[i] = 2^-nstart mod primes[i] for avx512_lanes primes, each in [0, p),
// by vector Montgomery squaring. start_power and start_bits as for
// inverse_power_of_two (arith.h).
void avx512_inverse_power_of_two(const uint64_t* primes, uint32_t nstart, uint64_t start_power,
                                 int start_bits, uint64_t* x);

// The big-step walks: start residues, then one exact x*2^nstep mod p per
// lane and block, with a pre-test that hands the rare possible solutions
// to args.candidate. The Proth/Riesel test looks at the residue, the twin
// test at both the residue and its negation.
void avx512_walk_proth(const avx512_walk_args& args);
void avx512_walk_twin(const avx512_walk_args& args);
