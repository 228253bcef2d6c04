// The cost model of dlog_cost.h. Per prime:
//   walk: ns_per_block * ceil(n_count / nstep) blocks (both signs per block
//         for the twin form, at its own rate);
//   dlog: a fixed part (Montgomery set-up, 2^nmin, the characters),
//         a part per k (k^h and its characters), and the baby and giant
//         steps, 2*sqrt(candidates) for candidates = the classes' total
//         length sign_classes * n_count / modulus (the characters leave a
//         share of it that does not depend on the modulus), with a few
//         steps' worth per class.
// The constants were measured on this project's AMD EPYC machine (AVX2, no
// AVX-512) from whole runs (bench/dlog_e2e.py runs the same comparison).
#include "kernels/dlog_cost.h"

#include <cmath>

namespace {

// ns per prime and n block (Proth/Riesel, twin), measured here with
// marlok/gemlok -k 1201 (twin 1203) -n 100 -N 2000000 -t 1 over
// 1e12 <= p < 1e12 + 3e6 (AVX2, nstep 30) and + 3e5 (portable). AVX-512 is
// not on this machine: its figure is the AVX2 one halved, the ratio of the
// two walks that bench/README.md reports, and should be measured where it
// runs.
constexpr double avx2_block_ns = 0.43, avx2_twin_block_ns = 0.58;
constexpr double avx512_block_ns = avx2_block_ns / 2, avx512_twin_block_ns = avx2_twin_block_ns / 2;
constexpr double six_prime_block_ns = 1.56, six_prime_twin_block_ns = 3.19;
// dlog: ns per prime, per k and prime, per step of dlog_step_estimate;
// fitted (within 5% but for 1 k) to SIEVE_KERNEL=dlog runs over 1e12 <= p
// < 1e12 + 2e6, n 100..2000000, one thread, AVX2 products: k 1201 (1.24
// us per prime), 1201..1219 (5.8 us), 1201..1299 (15.2 us), 1201..1399
// (24.2 us), 1201..1711 (49.2 us), and twin k 1203 (2.5 us), 1203..1257
// (9.0 us), 1203..1497 (23.1 us). For p above 2^50 (64-bit products) the
// search is slower than this says.
constexpr double dlog_fixed_ns = 380, dlog_per_k_ns = 97, dlog_step_ns = 0.73;
// Steps' worth of work per class (and sign): its bit sets, and when the
// characters leave it its start and its last, partial giant step.
constexpr double class_steps = 2.4;
// The discrete-log search must be estimated this much faster to be chosen.
constexpr double dlog_margin = 1.5;

}  // namespace

dlog_estimate dlog_estimate_costs(const dlog_workload& w, walk_family walk) {
    dlog_estimate e{};
    const double blocks = std::ceil(static_cast<double>(w.n_count) / (w.nstep ? w.nstep : 1));
    double per_block = 0;
    switch (walk) {
        case walk_family::avx512: per_block = w.twin ? avx512_twin_block_ns : avx512_block_ns; break;
        case walk_family::avx2: per_block = w.twin ? avx2_twin_block_ns : avx2_block_ns; break;
        case walk_family::six_prime: per_block = w.twin ? six_prime_twin_block_ns : six_prime_block_ns; break;
    }
    e.walk_ns = blocks * per_block;
    e.dlog_ns = dlog_fixed_ns + dlog_per_k_ns * static_cast<double>(w.k_count) +
                dlog_step_ns * dlog_step_estimate(w.sign_classes, w.modulus, w.n_count);
    return e;
}

double dlog_step_estimate(uint64_t sign_classes, uint32_t modulus, uint64_t n_count) {
    const double classes = static_cast<double>(sign_classes);
    const double candidates = classes * std::ceil(static_cast<double>(n_count) / (modulus ? modulus : 1));
    return 2 * std::sqrt(candidates) + class_steps * classes;
}

bool dlog_preferred(const dlog_estimate& e) { return e.dlog_ns * dlog_margin < e.walk_ns; }
