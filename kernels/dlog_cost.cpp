// The cost model of dlog_cost.h. Per prime:
//   walk: ns_per_block * ceil(n_count / nstep) blocks (both signs per block
//         for the twin form, at its own rate);
//   dlog: a fixed part (Montgomery set-up, 2^nmin, the characters),
//         a part per k (k^h, the class starts), and the baby and giant
//         steps, about 2*sqrt(steps) for steps = the classes' total length
//         sign_classes * n_count / modulus, scaled by the share of it the
//         characters leave.
// The constants were measured on this project's AMD EPYC machine (AVX2, no
// AVX-512) from whole runs over 1e12 <= p < 1e12 + 1e6 (see bench/README.md,
// "Discrete-log kernels").
#include "kernels/dlog_cost.h"

#include <cmath>

namespace {

// ns per prime and n block.
constexpr double vector_walk_block_ns = 0.60, vector_walk_twin_block_ns = 0.75;
constexpr double six_prime_block_ns = 2.9, six_prime_twin_block_ns = 5.4;
// dlog: ns per prime, per k and prime, per baby or giant step.
constexpr double dlog_fixed_ns = 400, dlog_per_k_ns = 150, dlog_step_ns = 3.0;
// Steps' worth of work per class: its start and its first giant step.
constexpr double class_steps = 1.5;
// Share of the classes' steps left after the power-residue characters.
constexpr double character_share = 0.5;
// The discrete-log search must be estimated this much faster to be chosen.
constexpr double dlog_margin = 1.5;

}  // namespace

dlog_estimate dlog_estimate_costs(const dlog_workload& w, walk_family walk) {
    dlog_estimate e{};
    const double blocks = std::ceil(static_cast<double>(w.n_count) / (w.nstep ? w.nstep : 1));
    const bool vec = walk == walk_family::vector;
    e.walk_ns = blocks * (vec ? (w.twin ? vector_walk_twin_block_ns : vector_walk_block_ns)
                              : (w.twin ? six_prime_twin_block_ns : six_prime_block_ns));
    e.dlog_ns = dlog_fixed_ns + dlog_per_k_ns * static_cast<double>(w.k_count) +
                dlog_step_ns * dlog_step_estimate(w.sign_classes, w.modulus, w.n_count);
    return e;
}

double dlog_step_estimate(uint64_t sign_classes, uint32_t modulus, uint64_t n_count) {
    const double classes = static_cast<double>(sign_classes) * character_share;
    const double steps = classes * std::ceil(static_cast<double>(n_count) / (modulus ? modulus : 1));
    return 2 * std::sqrt(steps) + class_steps * classes;
}

bool dlog_preferred(const dlog_estimate& e) { return e.dlog_ns * dlog_margin < e.walk_ns; }
