// What the per-walk kernel benchmarks (kernel_avx512_bench,
// kernel_portable_bench) share: consecutive primes from a start, search
// parameters set as the search set-up derives them, and the wall-clock
// and TSC timing of one run of a callable.
#pragma once
#include <x86intrin.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "kernels/kernels.h"

extern kernel_params params;

namespace kernel_bench {

// Deterministic Miller-Rabin for n < 2^64.
inline bool is_prime(uint64_t n) {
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

// The first count primes from p on.
inline std::vector<uint64_t> primes_from(uint64_t p, int count) {
    std::vector<uint64_t> v;
    for (p |= 1; (int)v.size() < count; p += 2)
        if (is_prime(p)) v.push_back(p);
    return v;
}

// Kernel parameters (the bench program's params) as the search set-up
// derives them, with nstart - nmin
// spanning the given number of blocks.
inline void setup(uint64_t pmin, uint64_t kmin, uint64_t kmax, uint32_t blocks, int sign = 1) {
    params = kernel_params{};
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
    double ns, cycles;  // per unit
};

// One run of f, per unit of work.
template <class F>
timing measure(F f, double units) {
    const auto t0 = std::chrono::steady_clock::now();
    const uint64_t c0 = __rdtsc();
    f();
    const uint64_t c1 = __rdtsc();
    const auto t1 = std::chrono::steady_clock::now();
    return {std::chrono::duration<double, std::nano>(t1 - t0).count() / units, (double)(c1 - c0) / units};
}

}  // namespace kernel_bench
