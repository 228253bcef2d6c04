// The interface every big-step vector walk implements (one file per
// instruction set, e.g. walk_avx512.cpp): walk_lanes primes advance in
// lockstep down the n range, one block of nstep exponents per step, and a
// cheap pre-test hands the lanes that may hold a solution to a callback.
// The group runner (group.cpp) turns those into the six-prime kernels'
// exact solutions and order; the plan picks the walk at run time (its
// registry entry, family_*.cpp).
// This header holds declarations only, so that no inline code is shared
// between files compiled for different instruction sets.
#pragma once
#include <cstdint>

// Lanes of one walk: eight six-prime batches.
constexpr int walk_lanes = 48;

// Called for every lane whose residue at a block passes the pre-test (a
// necessary condition for a solution), in walk order: blocks from the top
// down, lanes in ascending order within a block. x is the lane's residue
// at the block start (Proth/Riesel: of -c*2^-b; twin: of 2^-b); block is
// the block index (0 = top block at nstart).
using walk_candidate_fn = void (*)(void* ctx, int lane, uint32_t block, uint64_t x);

struct walk_args {
    const uint64_t* primes;  // walk_lanes odd primes below 2^62
    uint64_t live_mask;      // lanes whose candidates are wanted
    uint32_t nstart, nstep;  // 3 <= nstep <= 62
    uint64_t start_power;
    int start_bits;
    uint32_t blocks;         // index of the last block to test
    int kbits;               // bit length of kmax
    int negate;              // Proth/Riesel: 1 to start from -2^-nstart (c = +1)
    walk_candidate_fn candidate;
    void* ctx;
};

// One instruction set's walks. Proth/Riesel tests the residue, the twin
// walk both the residue and its negation.
struct walk_kernel {
    const char* name;  // as the start-up line says it: "Using <name> kernel"
    void (*proth)(const walk_args&);
    void (*twin)(const walk_args&);
};
