// Reference arithmetic and set-up for the kernel tests: exact modular
// arithmetic in 128 bits, a deterministic primality test, seeded random
// primes and the kernel parameters derived from pmin and the k and n ranges.
#pragma once
#include <algorithm>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include "kernels/kernels.h"

// The kernel parameters of a test, as setup_search leaves them.
inline kernel_params kp;

namespace ref {

using u128 = unsigned __int128;

inline uint64_t mulmod(uint64_t a, uint64_t b, uint64_t m) { return (uint64_t)((u128)a * b % m); }

inline uint64_t powmod(uint64_t b, uint64_t e, uint64_t m) {
    uint64_t r = 1 % m;
    b %= m;
    for (; e; e >>= 1) {
        if (e & 1) r = mulmod(r, b, m);
        b = mulmod(b, b, m);
    }
    return r;
}

// 2^-n mod odd p.
inline uint64_t inv_pow2(uint64_t n, uint64_t p) { return powmod((p + 1) / 2, n, p); }

// (k*2^n + c) mod m, exact.
inline uint64_t candidate_mod(uint64_t k, uint64_t n, int c, uint64_t m) {
    return (mulmod(k % m, powmod(2, n, m), m) + m + (uint64_t)(int64_t)c) % m;  // m < 2^63
}

inline bool divides(uint64_t p, uint64_t k, uint64_t n, int c) { return candidate_mod(k, n, c, p) == 0; }

// Deterministic Miller-Rabin for 64-bit numbers.
inline bool is_prime(uint64_t n) {
    if (n < 2) return false;
    static const uint64_t bases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
    for (uint64_t b : bases)
        if (n % b == 0) return n == b;
    uint64_t d = n - 1;
    int s = 0;
    while (!(d & 1)) d >>= 1, s++;
    for (uint64_t b : bases) {
        uint64_t x = powmod(b, d, n);
        if (x == 1 || x == n - 1) continue;
        bool composite = true;
        for (int i = 1; i < s && composite; i++) {
            x = mulmod(x, x, n);
            if (x == n - 1) composite = false;
        }
        if (composite) return false;
    }
    return true;
}

inline uint64_t next_prime(uint64_t n) {
    n |= 1;
    while (!is_prime(n)) n += 2;
    return n;
}

inline uint64_t prev_prime(uint64_t n) {
    if (!(n & 1)) n--;
    while (!is_prime(n)) n -= 2;
    return n;
}

inline uint64_t uniform(std::mt19937_64& rng, uint64_t lo, uint64_t hi) {  // [lo, hi]
    return lo + rng() % (hi - lo + 1);
}

// Six distinct ascending random primes in [lo, hi].
inline std::vector<uint64_t> random_batch(std::mt19937_64& rng, uint64_t lo, uint64_t hi) {
    std::vector<uint64_t> b;
    while (b.size() < 6) {
        uint64_t p = next_prime(uniform(rng, lo, hi));
        if (p <= hi && std::find(b.begin(), b.end(), p) == b.end()) b.push_back(p);
    }
    std::sort(b.begin(), b.end());
    return b;
}

// start_power and start_bits that go with nstart for a run starting at pmin.
inline std::pair<uint64_t, int> start_power_for(uint32_t nstart, uint64_t pmin) {
    int L = nstart < 2 ? 0 : 31 - __builtin_clz(nstart);
    if (L <= 5) return {0, L};
    uint32_t t = nstart >> (L - 5);
    uint64_t sp = 1ull << (64 - t);
    if (sp >= pmin) sp = 0;
    return {sp, L - 6};
}

// Called at the end of setup_search with the grid, when set: the tests of
// the search's candidate check fill its parameters from kp there.
inline void (*setup_search_grid)(uint32_t modulus, uint32_t modshift) = nullptr;

// Fills the kernel parameters for the given ranges (k already on the grid)
// the way the search set-up derives them.
inline void setup_search(uint64_t pmin, uint64_t kmin, uint64_t kmax, uint32_t nmin, uint32_t nmax, int sign,
                         int use_alt = 0, uint32_t modulus = 2, uint32_t modshift = 1) {
    kp = kernel_params{};
    kp.kmin = kmin;
    kp.kmax = kmax;
    kp.nmin = nmin;
    kp.nmax = nmax;
    kp.search_sign = sign;
    kp.use_alt = use_alt;
    uint32_t j = 1;
    while ((u128)kmax << j < pmin) j++;
    if ((uint64_t)nmax - nmin + 1 < j) j = nmax - nmin + 1;
    kp.nstep = j;
    kp.nstart = j > 2 ? nmin + j * ((nmax - nmin) / j) : nmin;
    std::tie(kp.start_power, kp.start_bits) = start_power_for(kp.nstart, pmin);
    if (setup_search_grid) setup_search_grid(modulus, modshift);
}

}  // namespace ref
