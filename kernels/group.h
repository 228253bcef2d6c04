// Groups of up to eight six-prime batches searched together by a vector
// walk (walk.h; the one kernel_path.walk names). A group hands its solutions to check_candidate
// in exactly the order the six-prime kernels would, batch after batch.
#pragma once
#include <cstdint>

constexpr int group_batches = 8;
constexpr int group_primes = 6 * group_batches;

// primes holds nbatch (1 .. 8) batches of six; the last one has live
// (1 .. 6) live slots, the rest of it being padding copies. The search
// parameters must allow the vector walk (3 <= nstep <= 62), and
// kernel_path.walk must be set.
void proth_group(const uint64_t* primes, int nbatch, int live);
void twin_group(const uint64_t* primes, int nbatch, int live);

// Solutions of later batches wait in a per-thread store of this many
// entries (at most group_store_max) while an earlier batch is reported;
// when it fills up, the walk is repeated for the batches it could not hold.
// Tests lower it to exercise that path.
constexpr int group_store_max = 4096;
extern int group_store_capacity;
