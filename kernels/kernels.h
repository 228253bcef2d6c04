// Search kernels: for a batch of six primes, find every solution
// (p, k, n, c) with p | k*2^n + c in the search ranges and hand it to the
// sink the caller passes. Every kernel family takes the same two inputs:
// the kernel parameters (filled once by the search set-up) and the sink.
//
// live (1..6) is the number of distinct primes in the batch: slots at and
// after live are padding copies of the last prime; their solutions are not
// handed on, so every factor is handed on once per prime.
#pragma once
#include <cstdint>

struct dlog_targets;

// What the kernels read of a search: the k and n ranges, the n stepping
// and its start power, the form's sign and the small-p algorithm.
struct kernel_params {
    uint64_t kmin = 0, kmax = 0;   // k range, on the grid
    uint32_t nmin = 0, nmax = 0;   // n range, both ends inclusive
    uint32_t nstep = 0, nstart = 0;
    uint64_t start_power = 0;      // for the start residues 2^-nstart
    int start_bits = 0;
    int search_sign = 1;           // +1 Proth, -1 Riesel (Proth/Riesel form only)
    int use_alt = 0;               // small-p walks (nstep <= 2): 1 alternate, 0 standard
    // The discrete-log kernels (dlog.h): the number of distinct k the
    // search can report, the targets once made, and the search's function
    // that makes them (null where there is none); the plan calls it only
    // when it may choose those kernels.
    uint64_t k_count = 0;
    const dlog_targets* dlog = nullptr;
    // Makes the discrete-log targets on the plan's request, from context.
    const dlog_targets* (*make_dlog_targets)(void* context) = nullptr;
    void* dlog_context = nullptr;
};

// Where the kernels hand their solutions: found(ctx, p, k, n, c) once per
// solution, in the kernel's order.
struct solution_sink {
    void (*found)(void* ctx, uint64_t p, uint64_t k, uint32_t n, int c);
    void* ctx;
    void operator()(uint64_t p, uint64_t k, uint32_t n, int c) const { found(ctx, p, k, n, c); }
};

// A six-prime kernel: x87 (proth_kernel, twin_kernel; x86-64 only) or
// portable (portable.h). The twin kernels need nstep >= 3: they have no
// small-p walk (the search refuses such a range before it calls them).
using six_prime_kernel = void (*)(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch,
                                  int live);

void proth_kernel(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, int live);
void twin_kernel(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, int live);
// The walks used when nstep <= 2; x holds the six start residues of
// -c*2^-nstart mod p (after the sign step).
void small_p_standard(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, const uint64_t* x,
                      int live);
void small_p_alternate(const kernel_params& kp, const solution_sink& sink, const uint64_t* batch, const uint64_t* x,
                       int live);
