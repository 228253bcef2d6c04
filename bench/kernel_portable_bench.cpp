// The x87 six-prime kernels against the portable ones in one run: ns and
// TSC cycles per prime and n-block of the big-step walk, for the ranges of
// the end-to-end workloads W1 (p ~ 1e12, k 1201..9999), W2 (p ~ 1e15,
// k 3..99999) and k 1201..9999 just below 2^62, both forms, and the start
// residue 2^-nstart per prime. Each figure is the smallest of several
// repetitions, x87 and portable alternating, so that both see the same
// machine load. the sink only counts, so the figures are the
// kernels' own; the counts of both kernels must agree.
//
//   kernel_portable_bench [blocks [repetitions]]   (default 100000 blocks, 5)
#include <x86intrin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kernels/arith_portable.h"
#include "kernels/arith_x87.h"
#include "kernels/kernels.h"
#include "kernels/portable.h"
#include "bench/kernel_bench_support.h"

kernel_params params;
static uint64_t solutions;
// The sink: counts the solutions.
void count_solution(void*, uint64_t, uint64_t, uint32_t, int) { solutions++; }
const solution_sink counting_sink{count_solution, nullptr};

namespace {

using kernel_bench::primes_from;
using kernel_bench::setup;
using kernel_bench::timing;

// The best of the runs so far: the least disturbed one.
template <class F>
void measure(timing& best, F f, double units) {
    const timing t = kernel_bench::measure(f, units);
    best.ns = std::min(best.ns, t.ns);
    best.cycles = std::min(best.cycles, t.cycles);
}

using kernel_fn = six_prime_kernel;

void walk_row(const char* name, const std::vector<uint64_t>& p, bool twin, int reps) {
    const double units = (double)p.size() * (params.nmax - params.nmin) / params.nstep;
    const kernel_fn x87 = twin ? twin_kernel : proth_kernel;
    const kernel_fn portable = twin ? twin_kernel_portable : proth_kernel_portable;
    timing tx{1e300, 1e300}, tp{1e300, 1e300};
    uint64_t found_x = 0, found_p = 0;
    for (int r = 0; r < reps; r++) {
        solutions = 0;
        measure(tx, [&] { for (size_t b = 0; b < p.size(); b += 6) x87(params, counting_sink, &p[b], 6); }, units);
        found_x = solutions;
        solutions = 0;
        measure(tp, [&] { for (size_t b = 0; b < p.size(); b += 6) portable(params, counting_sink, &p[b], 6); }, units);
        found_p = solutions;
    }
    printf("%-22s %-5s nstep %2u  x87 %6.2f ns %6.2f cyc   portable %6.2f ns %6.2f cyc   x87/portable %5.2f  "
           "(%lu/%lu sol)%s\n",
           name, twin ? "twin" : "proth", params.nstep, tx.ns, tx.cycles, tp.ns, tp.cycles, tx.ns / tp.ns,
           (unsigned long)found_x, (unsigned long)found_p, found_x == found_p ? "" : "  COUNTS DIFFER");
}

void start_row(const char* name, const std::vector<uint64_t>& p, int reps) {
    timing tx{1e300, 1e300}, tp{1e300, 1e300};
    uint64_t sx = 0, sp = 0, x[6];
    for (int r = 0; r < reps; r++) {
        measure(tx, [&] {
            for (size_t b = 0; b < p.size(); b += 6) {
                inverse_power_of_two(&p[b], params.nstart, params.start_power, params.start_bits, x);
                sx += x[0] ^ x[5];
            }
        }, (double)p.size());
        measure(tp, [&] {
            for (size_t b = 0; b < p.size(); b += 6) {
                inverse_power_of_two_portable(&p[b], params.nstart, params.start_power, params.start_bits, x);
                sp += x[0] ^ x[5];
            }
        }, (double)p.size());
    }
    printf("%-22s 2^-%u per prime: x87 %7.1f ns   portable %7.1f ns   x87/portable %5.2f%s\n", name,
           params.nstart, tx.ns, tp.ns, tx.ns / tp.ns, sx == sp ? "" : "  RESIDUES DIFFER");
}

}  // namespace

int main(int argc, char** argv) {
    set_fpu_mode();
    const uint32_t blocks = argc > 1 ? (uint32_t)strtoul(argv[1], nullptr, 0) : 100000;
    const int reps = argc > 2 ? atoi(argv[2]) : 5;
    printf("Per prime and n-block, smallest of %d repetitions; TSC cycles\n", reps);

    struct row {
        const char* name;
        uint64_t pmin, kmin, kmax;
    };
    const row rows[] = {{"W1 p~1e12 k<10^4", 1000000000000ull, 1201, 9999},
                        {"W2 p~1e15 k<10^5", 1000000000000000ull, 3, 99999},
                        {"p~2^62 k<10^4", (1ull << 62) - (1ull << 40), 1201, 9999}};
    for (const row& r : rows) {
        const std::vector<uint64_t> p = primes_from(r.pmin, 96);
        setup(r.pmin, r.kmin, r.kmax, blocks, 1);
        walk_row(r.name, p, false, reps);
        walk_row(r.name, p, true, reps);
        start_row(r.name, p, reps);
    }
    return 0;
}
