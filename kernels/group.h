// Groups of up to eight six-prime batches searched together by a vector
// walk (walk.h; the one the plan names). A group hands its solutions to
// the sink in exactly the order the six-prime kernels would, batch after
// batch.
#pragma once
#include <cstdint>

#include "kernels/kernels.h"

struct kernel_plan;

constexpr int group_batches = 8;
constexpr int group_primes = 6 * group_batches;

// A group runner: primes holds nbatch (1 .. 8) batches of six; the last
// one has live (1 .. 6) live slots, the rest of it being padding copies.
// plan is the plan that chose the runner: the vector walk, the store's
// capacity, the device state (each runner reads what it needs).
using group_runner = void (*)(const kernel_params& kp, const solution_sink& sink, const kernel_plan& plan,
                              const uint64_t* primes, int nbatch, int live);

// The runners of the vector walks: the parameters must allow the vector
// walk (3 <= nstep <= 62), and plan.walk must be set. Solutions of later
// batches wait in a per-thread store of plan.group_capacity entries
// (kernel_plan) while an earlier batch is reported.
void proth_group(const kernel_params& kp, const solution_sink& sink, const kernel_plan& plan, const uint64_t* primes,
                 int nbatch, int live);
void twin_group(const kernel_params& kp, const solution_sink& sink, const kernel_plan& plan, const uint64_t* primes,
                int nbatch, int live);

// Most entries of a worker's solution store (the plan's group_capacity
// and its default).
constexpr int group_store_max = 4096;

// A solution of a walk's hit.
struct walk_solution {
    uint64_t k;
    uint32_t n;
    int c;
};

// The exact test of the six-prime kernels for the residue x of prime p at
// block (0 = the top block at nstart; Proth/Riesel: residue of -c*2^-b,
// twin: of 2^-b) that passed a walk's pre-test: stores the solutions it
// holds in out in the kernels' order (twin: the even representative
// first), each one verified, k*2^n + c == 0 mod p, by exact arithmetic
// independent of the walk's; returns their number (0 to 2). Whatever x
// is, nothing false comes out.
int walk_hit_solutions(const kernel_params& kp, uint64_t p, uint32_t block, uint64_t x, bool twin,
                       walk_solution* out);
