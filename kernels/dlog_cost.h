// The cost model that chooses between the walk and the discrete-log search
// (dlog.h) for a run: estimated nanoseconds per prime of each, from the
// search's shape. The constants are measured on an AMD EPYC (Zen, AVX2, no
// AVX-512) with bench/kernel_bench's dlog figures, one thread; see
// dlog_cost.cpp.
#pragma once
#include <cstdint>

// Which walk the discrete-log search competes with.
enum class walk_family { avx512, avx2, six_prime };

struct dlog_workload {
    uint64_t k_count;      // distinct k searched
    uint64_t sign_classes;  // classes over all k, once per sign (dlog_targets)
    uint32_t modulus;      // of the classes
    uint64_t n_count;      // nmax - nmin + 1
    uint32_t nstep;
    bool twin;
};

struct dlog_estimate {
    double walk_ns, dlog_ns;  // per prime
};

dlog_estimate dlog_estimate_costs(const dlog_workload& w, walk_family walk);

// The baby and giant steps (with the starts of the classes) per prime of a
// search of sign_classes classes modulo modulus over n_count exponents:
// what the search set-up minimises in choosing the modulus.
double dlog_step_estimate(uint64_t sign_classes, uint32_t modulus, uint64_t n_count);

// True when the discrete-log search is estimated faster by the margin the
// plan asks (so that near the boundary the walk stays).
bool dlog_preferred(const dlog_estimate& e);
