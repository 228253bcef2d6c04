// The x87 six-prime kernels against the portable ones in one run: ns and
// TSC cycles per prime and n-block of the big-step walk, for the ranges of
// the end-to-end workloads W1 (p ~ 1e12, k 1201..9999), W2 (p ~ 1e15,
// k 3..99999) and k 1201..9999 just below 2^62, both forms, and the start
// residue 2^-nstart per prime. Each figure is the smallest of several
// repetitions, x87 and portable alternating, so that both see the same
// machine load. check_candidate only counts, so the figures are the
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
#include "search/params.h"

search_params params;
static uint64_t solutions;
void check_candidate(uint64_t, uint64_t, uint32_t, int) { solutions++; }

namespace {

bool is_prime(uint64_t n) {
    if (n < 2 || n % 2 == 0) return n == 2;
    auto mulmod = [n](uint64_t a, uint64_t b) { return (uint64_t)((unsigned __int128)a * b % n); };
    uint64_t d = n - 1;
    int s = 0;
    while (!(d & 1)) d >>= 1, s++;
    for (uint64_t a : {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37}) {
        if (n % a == 0) return n == a;
        uint64_t x = 1, b = a;
        for (uint64_t e = d; e; e >>= 1, b = mulmod(b, b))
            if (e & 1) x = mulmod(x, b);
        if (x == 1 || x == n - 1) continue;
        bool composite = true;
        for (int i = 1; i < s && composite; i++) composite = (x = mulmod(x, x)) != n - 1;
        if (composite) return false;
    }
    return true;
}

std::vector<uint64_t> primes_from(uint64_t p, int count) {
    std::vector<uint64_t> v;
    for (p |= 1; (int)v.size() < count; p += 2)
        if (is_prime(p)) v.push_back(p);
    return v;
}

// Search parameters as the set-up derives them, with nstart - nmin
// spanning the given number of blocks.
void setup(uint64_t pmin, uint64_t kmin, uint64_t kmax, uint32_t blocks, int sign) {
    params = search_params{};
    params.kmin = kmin;
    params.kmax = kmax;
    params.search_sign = sign;
    uint32_t j = 1;
    while (((unsigned __int128)kmax << j) < pmin) j++;
    params.nstep = j;
    params.nmin = 100;
    params.nmax = params.nmin + j * blocks;
    params.nstart = params.nmax;
    const uint32_t l = 31 - __builtin_clz(params.nstart);
    const uint32_t top = params.nstart >> (l - 5);
    const uint64_t power = 1ull << (64 - top);
    params.start_power = power >= pmin ? 0 : power;
    params.start_bits = (int)l - 6;
}

struct timing {
    double ns = 1e300, cycles = 1e300;
};

template <class F>
void measure(timing& best, F f, double units) {
    const auto t0 = std::chrono::steady_clock::now();
    const uint64_t c0 = __rdtsc();
    f();
    const uint64_t c1 = __rdtsc();
    const auto t1 = std::chrono::steady_clock::now();
    best.ns = std::min(best.ns, std::chrono::duration<double, std::nano>(t1 - t0).count() / units);
    best.cycles = std::min(best.cycles, (double)(c1 - c0) / units);
}

using kernel_fn = void (*)(const uint64_t*, int);

void walk_row(const char* name, const std::vector<uint64_t>& p, bool twin, int reps) {
    const double units = (double)p.size() * (params.nmax - params.nmin) / params.nstep;
    const kernel_fn x87 = twin ? twin_kernel : proth_kernel;
    const kernel_fn portable = twin ? twin_kernel_portable : proth_kernel_portable;
    timing tx, tp;
    uint64_t found_x = 0, found_p = 0;
    for (int r = 0; r < reps; r++) {
        solutions = 0;
        measure(tx, [&] { for (size_t b = 0; b < p.size(); b += 6) x87(&p[b], 6); }, units);
        found_x = solutions;
        solutions = 0;
        measure(tp, [&] { for (size_t b = 0; b < p.size(); b += 6) portable(&p[b], 6); }, units);
        found_p = solutions;
    }
    printf("%-22s %-5s nstep %2u  x87 %6.2f ns %6.2f cyc   portable %6.2f ns %6.2f cyc   x87/portable %5.2f  "
           "(%lu/%lu sol)%s\n",
           name, twin ? "twin" : "proth", params.nstep, tx.ns, tx.cycles, tp.ns, tp.cycles, tx.ns / tp.ns,
           (unsigned long)found_x, (unsigned long)found_p, found_x == found_p ? "" : "  COUNTS DIFFER");
}

void start_row(const char* name, const std::vector<uint64_t>& p, int reps) {
    timing tx, tp;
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
