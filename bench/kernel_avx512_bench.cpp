// The x87 six-prime kernels against the AVX-512 and AVX2 group walks in one
// run (each vector walk where the processor has it):
// time per prime and n-block of the big-step walk for p near 10^12, 10^15
// and 2^62, the start residue 2^-nstart per prime, and the walk over a
// range of nstep (solutions get frequent as nstep falls). the sink
// only counts here, so the figures are the kernels' own.
//
//   kernel_avx512_bench [blocks]   (default 200000 blocks per walk)
#include <x86intrin.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kernels/arith_x87.h"
#include "kernels/avx2.h"
#include "kernels/avx512.h"
#include "kernels/cpu.h"
#include "kernels/group.h"
#include "kernels/kernels.h"
#include "kernels/plan.h"
#include "bench/kernel_bench_support.h"

kernel_params params;
static uint64_t solutions;
// The sink: counts the solutions.
void count_solution(void*, uint64_t, uint64_t, uint32_t, int) { solutions++; }
const solution_sink counting_sink{count_solution, nullptr};

namespace {

using kernel_bench::measure;
using kernel_bench::primes_from;
using kernel_bench::setup;
using kernel_bench::timing;

// The vector walks this processor runs, in the table's columns.
struct vector_walk {
    const char* label;
    const walk_kernel* walk;
    bool available;
};
std::vector<vector_walk> vector_walks;

void walk_row(const char* name, const std::vector<uint64_t>& p, bool twin) {
    const double units = (double)p.size() * (params.nmax - params.nmin) / params.nstep;
    solutions = 0;
    const timing x = measure(
        [&] {
            for (size_t b = 0; b < p.size(); b += 6) twin ? twin_kernel(params, counting_sink, &p[b], 6) : proth_kernel(params, counting_sink, &p[b], 6);
        },
        units);
    const uint64_t found = solutions;
    printf("%-22s %-5s nstep %2u  x87 %6.2f ns %6.2f cyc", name, twin ? "twin" : "proth", params.nstep, x.ns,
           x.cycles);
    for (const vector_walk& w : vector_walks) {
        solutions = 0;
        timing v{0, 0};
        kernel_plan plan;
        plan.walk = w.walk;
        if (w.available)
            v = measure(
                [&] {
                    for (size_t b = 0; b < p.size(); b += group_primes)
                        twin ? twin_group(params, counting_sink, plan, &p[b], group_batches, 6)
                             : proth_group(params, counting_sink, plan, &p[b], group_batches, 6);
                },
                units);
        printf("   %s %6.2f ns %6.2f cyc ratio %5.1f", w.label, v.ns, v.cycles, v.ns > 0 ? x.ns / v.ns : 0.0);
        if (w.available && solutions != found) printf(" (%lu/%lu solutions!)", (unsigned long)found,
                                                      (unsigned long)solutions);
    }
    printf("  (%lu sol)\n", (unsigned long)found);
}

}  // namespace

int main(int argc, char** argv) {
    set_fpu_mode();
    const uint32_t blocks = argc > 1 ? (uint32_t)strtoul(argv[1], nullptr, 0) : 200000;
    const cpu_features& cpu = cpu_features_read();
    printf("AVX-512F/DQ/VL: %s, IFMA: %s, AVX2/FMA: %s; TSC cycles per prime and n-block\n",
           cpu.avx512 ? "yes" : "no", cpu.ifma ? "yes" : "no", cpu.avx2 ? "yes" : "no");
    vector_walks = {{"avx512", &avx512_walk, cpu.avx512}, {"avx2", &avx2_walk, cpu.avx2}};

    struct row {
        const char* name;
        uint64_t pmin, kmin, kmax;
    };
    const row rows[] = {{"p ~ 1e12, k < 10^4", 1000000000000ull, 1201, 9999},
                        {"p ~ 1e15, k < 10^4", 1000000000000000ull, 1201, 9999},
                        {"p ~ 1e15, k < 10^5", 1000000000000000ull, 3, 99999},
                        {"p ~ 2^52-, k < 10^4", (1ull << 52) - (1ull << 36), 1201, 9999},
                        {"p ~ 2^52+, k < 10^4", 1ull << 52, 1201, 9999},
                        {"p ~ 2^56, k < 2^20", 1ull << 56, 1, 1 << 20},
                        {"p ~ 2^62, k < 10^4", (1ull << 62) - (1ull << 40), 1201, 9999},
                        {"p ~ 2^62, k < 2^37", (1ull << 62) - (1ull << 40), 1, 1ull << 37}};
    for (const row& r : rows) {
        const std::vector<uint64_t> p = primes_from(r.pmin, 4 * group_primes);
        setup(r.pmin, r.kmin, r.kmax, blocks);
        walk_row(r.name, p, false);
        walk_row(r.name, p, true);
    }

    // The start residue alone, per prime.
    {
        const std::vector<uint64_t> p = primes_from(1000000000000ull, 48 * 200);
        setup(1000000000000ull, 1201, 9999, 2000000 / 27);
        uint64_t x[avx512_lanes], sink = 0;
        const timing tx = measure(
            [&] {
                for (size_t b = 0; b < p.size(); b += 6) {
                    inverse_power_of_two(&p[b], params.nstart, params.start_power, params.start_bits, x);
                    sink += x[0];
                }
            },
            (double)p.size());
        timing tv{0, 0};
        if (cpu.avx512)
            tv = measure(
                [&] {
                    for (size_t b = 0; b < p.size(); b += avx512_lanes) {
                        avx512_inverse_power_of_two(&p[b], params.nstart, params.start_power, params.start_bits, x);
                        sink += x[0];
                    }
                },
                (double)p.size());
        printf("2^-nstart, nstart %u: x87 %.1f ns per prime, avx512 %.1f ns (%lu)\n", params.nstart, tx.ns, tv.ns,
               (unsigned long)(sink & 1));
    }

    // Small nstep: solutions are frequent and each one costs the vector
    // path a scalar exact test and a verification.
    printf("nstep sweep, p ~ 1e9 (short walks of 20000 blocks):\n");
    const std::vector<uint64_t> p = primes_from(1000000000ull, 2 * group_primes);
    for (uint32_t s = 3; s <= 16; s++) {
        const uint64_t kmax = (1000000000ull >> s) | 1;
        setup(1000000000ull, 1, kmax, 20000);
        char name[32];
        snprintf(name, sizeof name, "kmax %lu", (unsigned long)kmax);
        walk_row(name, p, false);
    }
    return 0;
}
