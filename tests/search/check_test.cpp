// The search's candidate check and small-prime test against brute force,
// and the kernels feeding the real check through the search's sink
// (candidate_sink): what is reported for the worked example and for
// random runs in every algorithm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "files/params.h"
#include "kernels/arith.h"
#include "kernels/kernels.h"
#include "search/candidate.h"
#include "tests/kernels/record.h"
#include "tests/kernels/ref.h"

namespace {

// The search parameters the check filters by, and the check, which hands
// what passes to the recording sink.
search_params params;
candidate_check check{&params, recording_sink};

// Odd primes 3 .. 32767 by trial division, independent of the table.
const std::vector<uint32_t>& odd_primes_below_2_15() {
    static const std::vector<uint32_t> list = [] {
        std::vector<uint32_t> v;
        for (uint32_t q = 3; q < 32768; q += 2) {
            bool prime = true;
            for (uint32_t d = 3; d * d <= q && prime; d += 2) prime = q % d != 0;
            if (prime) v.push_back(q);
        }
        return v;
    }();
    return list;
}

// (k*2^n + c) mod q for a small prime q, via 2^(q-1) = 1.
uint32_t cand_mod(uint64_t k, uint64_t n, int c, uint32_t q) {
    uint64_t e = n % (q - 1), b = 2, r = 1;
    for (; e; e >>= 1, b = b * b % q)
        if (e & 1) r = r * b % q;
    return (uint32_t)(((k % q) * r + q + (uint64_t)(int64_t)c) % q);
}

// First odd prime q < 2^15 with q >= from dividing k*2^n + c, or 0.
uint32_t first_small_factor(uint64_t k, uint64_t n, int c, uint32_t from) {
    for (uint32_t q : odd_primes_below_2_15())
        if (q >= from && cand_mod(k, n, c, q) == 0) return q;
    return 0;
}

typedef unsigned __int128 u128;

// k*2^n + c as an exact integer, or 0 when it does not fit in 128 bits.
u128 candidate_value(uint64_t k, uint32_t n, int c) {
    if (k == 0 || n >= 128 - 64) return 0;
    return ((u128)k << n) + (u128)(__int128)c;
}

// What the check must decide for the solution (p, k, n, c), from its
// definition: a candidate equal to p is p itself, never a factor of it.
bool should_report(uint64_t p, uint64_t k, uint32_t n, int c) {
    if (k % params.modulus != params.modshift) return false;
    if (n < params.nmin || n >= params.nmax || k < params.kmin || k > params.kmax) return false;
    if (candidate_value(k, n, c) == p) return false;
    if (params.candidate_table) {
        const uint64_t i = k / params.modulus - params.kindex_base;
        return (params.candidate_table[n - params.nmin][i >> 3] >> (i & 7)) & 1;
    }
    return first_small_factor(k, n, c, 3) == 0;
}

// p of the solutions whose p plays no part (no candidate below equals it).
const uint64_t any_p = 1000003;

bool should_report(uint64_t k, uint32_t n, int c) { return should_report(any_p, k, n, c); }

bool reported(uint64_t p, uint64_t k, uint32_t n, int c) {
    recorded.clear();
    check_candidate(check, p, k, n, c);
    if (recorded.empty()) return false;
    EXPECT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0], (solution{p, k, n, c}));  // passed on unchanged
    return true;
}

bool reported(uint64_t k, uint32_t n, int c) { return reported(any_p, k, n, c); }

// The search parameters that go with the kernel parameters setup_search
// left in kp, on the grid modulus/modshift, as the search set-up fills
// them (the small-prime table is kept: it is built once).
void fill_search_params(uint32_t modulus, uint32_t modshift) {
    uint32_t* table = params.small_prime_table;
    const uint32_t count = params.small_prime_count;
    params = search_params{};
    params.small_prime_table = table;
    params.small_prime_count = count;
    static_cast<kernel_params&>(params) = kp;
    params.modulus = modulus;
    params.modshift = modshift;
    params.kindex_base = kp.kmin / modulus;
    params.kindex_top = kp.kmax / modulus;
}

class Check : public testing::Test {
protected:
    void SetUp() override {
        ref::setup_search_grid = fill_search_params;
        if (!params.small_prime_table) small_primes_init(params, 11);
    }
    // No input file; pmin does not matter to the check.
    void ranges(uint64_t kmin, uint64_t kmax, uint32_t nmin, uint32_t nmax, uint32_t modulus = 2,
                uint32_t modshift = 1) {
        ref::setup_search(1ull << 62, kmin, kmax, nmin, nmax, +1, 0, modulus, modshift);
    }
};

TEST_F(Check, SmallPrimeTable) {
    std::vector<uint32_t> want;
    for (uint32_t q : odd_primes_below_2_15())
        if (q >= 11) want.push_back(q);
    want.push_back(32771);  // the two primes above 2^15 the sieve reaches
    want.push_back(32779);
    ASSERT_EQ(params.small_prime_count, 3510u);
    EXPECT_EQ(std::vector<uint32_t>(params.small_prime_table, params.small_prime_table + 3510), want);
    small_primes_init(params, 3);
    ASSERT_EQ(params.small_prime_count, 3513u);
    EXPECT_EQ(params.small_prime_table[0], 3u);
    EXPECT_EQ(params.small_prime_table[3], 11u);
    small_primes_init(params, 11);
}

TEST_F(Check, SmallFactorTestMatchesBruteForce) {
    const uint64_t ks[] = {1,           3,          5,          11,          255,         32767,
                           32769,       1000001,    (1ull << 31) + 11, (1ull << 56) + 1, (1ull << 56) + 12345,
                           (1ull << 61) + 3, (1ull << 61) + 987654321, (1ull << 62) - 1};
    const uint32_t ns[] = {0,  1,   2,   3,   5,   7,    8,    9,     15,    16,         17,
                           31, 32,  63,  64,  100, 255,  256,  1000,  65535, 2147483647u, 4294967295u};
    for (uint64_t k : ks)
        for (uint32_t n : ns)
            for (int c : {-1, +1}) {
                ASSERT_EQ(small_factor_test(params, k, n, c), first_small_factor(k, n, c, 11))
                    << "k=" << k << " n=" << n << " c=" << c;
            }
    std::mt19937_64 rng(20);
    for (int i = 0; i < 300; i++) {
        const uint64_t k = rng() >> (2 + rng() % 60);
        const uint32_t n = (uint32_t)(rng() >> (32 + rng() % 32));
        const int c = (i & 1) ? 1 : -1;
        ASSERT_EQ(small_factor_test(params, k, n, c), first_small_factor(k, n, c, 11)) << "k=" << k << " n=" << n;
    }
}

// Candidates equal to a small prime (q | q) and every tiny candidate.
TEST_F(Check, TinyCandidatesMatchBruteForce) {
    ranges(0, (1ull << 62) - 1, 0, 25, 1, 0);  // every k on the grid
    int dropped_prime = 0, reported_count = 0;
    for (uint64_t k = 1; k < 130; k++)
        for (uint32_t n = 0; n <= 25; n++)
            for (int c : {-1, +1}) {
                const bool got = reported(k, n, c);
                ASSERT_EQ(got, should_report(k, n, c)) << "k=" << k << " n=" << n << " c=" << c;
                const uint64_t v = (k << n) + (uint64_t)(int64_t)c;
                dropped_prime += !got && v < 32768 && v > 2 && ref::is_prime(v);
                reported_count += got;
            }
    EXPECT_GT(dropped_prime, 100);  // many candidates were themselves small primes
    EXPECT_GT(reported_count, 100);
}

// Large k: the fixed divisors 17 to 31 are skipped there and must still be
// found by the table loop; for k >= 2^61 and n mod 4 = 3 the test by 3 and
// 5 must not use a wrapped k*8.
TEST_F(Check, LargeKMatchesBruteForce) {
    ranges(1, (1ull << 62) - 1, 0, 1u << 20);
    std::mt19937_64 rng(21);
    int wrapped_differs = 0;
    std::set<uint32_t> first_factors;
    for (int i = 0; i < 3000; i++) {
        const uint64_t lo = (i % 3 == 0) ? 1ull << 56 : (i % 3 == 1) ? 1ull << 61 : 1ull << (40 + rng() % 22);
        const uint64_t k = ref::uniform(rng, lo, 2 * lo - 1) | 1;
        const uint32_t n = (uint32_t)(rng() % (1u << 20)) | (i % 2 ? 3 : 0);  // half with n mod 4 = 3
        const int c = (i & 4) ? 1 : -1;
        ASSERT_EQ(reported(k, n, c), should_report(k, n, c)) << "k=" << k << " n=" << n << " c=" << c;
        const uint64_t wrapped = ((k << (n % 4)) + (uint64_t)(int64_t)c) % 15;
        const bool wrapped_says = wrapped % 3 == 0 || wrapped % 5 == 0;
        const bool truth = cand_mod(k, n, c, 3) == 0 || cand_mod(k, n, c, 5) == 0;
        wrapped_differs += wrapped_says != truth;
        first_factors.insert(first_small_factor(k, n, c, 3));
    }
    EXPECT_GT(wrapped_differs, 100);  // the sample does reach the wrapping case
    for (uint32_t q : {3u, 5u, 7u, 11u, 13u, 17u, 19u, 23u, 31u, 0u}) EXPECT_TRUE(first_factors.count(q)) << q;
}

// A fixed divisor d tested on a wrapped k << s would drop candidates that
// have no small factor at all: for each d, build such candidates just past
// the point where the shift leaves 64 bits, and near 2^62; all are reported.
TEST_F(Check, SizeGuardsKeepShiftsExact) {
    ranges(1, (1ull << 62) - 1, 0, 1u << 20);
    struct divisor {
        uint32_t d, e;  // e: period of 2 mod d used by the check
    };
    // (7 has no limit: k << 2 always fits for k < 2^62.)
    const divisor ds[] = {{17, 8}, {11, 10}, {23, 11}, {13, 12}, {19, 18}, {31, 10}};
    std::mt19937_64 rng(23);
    for (const divisor& dv : ds)
        for (int c : {-1, +1}) {
            const uint32_t s = dv.e - 1;  // the largest shift
            const uint32_t n = 1000 * dv.e + s;
            const uint64_t lows[] = {1ull << (64 - s), 1ull << 61};
            for (uint64_t lo : lows) {
                const uint64_t hi = std::min<uint64_t>(2 * lo, 1ull << 62) - 1;
                int found = 0;
                for (int tries = 0; found < 3 && tries < 200000; tries++) {
                    const uint64_t k = ref::uniform(rng, lo, hi) | 1;
                    if (((k << s) + (uint64_t)(int64_t)c) % dv.d != 0) continue;
                    if (first_small_factor(k, n, c, 3) != 0) continue;
                    found++;
                    EXPECT_TRUE(reported(k, n, c)) << "d=" << dv.d << " k=" << k << " n=" << n << " c=" << c;
                }
                EXPECT_EQ(found, 3) << "d=" << dv.d << " lo=" << lo;
            }
        }
}

// For each fixed divisor and some table primes: a candidate whose smallest
// odd factor is q is dropped, at every size of k.
TEST_F(Check, EachSmallDivisorDrops) {
    ranges(1, (1ull << 62) - 1, 0, 1000);
    const uint32_t qs[] = {3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 1009, 32749};
    const uint64_t bases[] = {1, 1ull << 46, 1ull << 52, 1ull << 54, 1ull << 56, 1ull << 61};
    for (uint32_t q : qs)
        for (uint64_t base : bases)
            for (int c : {-1, +1}) {
                const uint32_t n = 7 + q % 13 * 4;  // includes n mod 4 = 3
                // k = -c*2^-n mod q, odd, from base up in steps of 2q,
                // until no smaller odd prime divides the candidate.
                const uint64_t target = c > 0 ? q - ref::inv_pow2(n, q) : ref::inv_pow2(n, q);
                uint64_t k = base + (target + q - base % q) % q;
                if (!(k & 1)) k += q;
                while (first_small_factor(k, n, c, 3) != q) k += 2 * q;
                EXPECT_FALSE(reported(k, n, c)) << "q=" << q << " k=" << k << " n=" << n << " c=" << c;
            }
    // And one with no factor below 2^15 is reported, at every size.
    for (uint64_t base : bases) {
        uint64_t k = base | 1;
        while (first_small_factor(k, 999, +1, 3) != 0) k += 2;
        EXPECT_TRUE(reported(k, 999, +1)) << k;
    }
}

TEST_F(Check, GridAndRanges) {
    // Twin grid: only k = 3 mod 6.
    ranges(3, 993, 10, 40, 6, 3);
    uint64_t k = 3;
    while (first_small_factor(k, 20, -1, 3) != 0) k += 6;  // a k that is reported at n = 20
    ASSERT_TRUE(reported(k, 20, -1));
    EXPECT_FALSE(reported(k + 2, 20, -1));  // off the grid
    EXPECT_FALSE(reported(k + 4, 20, -1));
    EXPECT_FALSE(reported(k + 1, 20, -1));
    // n range: nmax itself is never reported, nor anything below nmin.
    int counts[3] = {0, 0, 0};
    for (uint64_t kk = 3; kk <= 993; kk += 6)
        for (int c : {-1, +1}) {
            counts[0] += reported(kk, 40, c);
            counts[1] += reported(kk, 9, c);
            counts[2] += reported(kk, 39, c);
        }
    EXPECT_EQ(counts[0], 0);
    EXPECT_EQ(counts[1], 0);
    EXPECT_GT(counts[2], 0);
    // k range.
    ranges(101, 201, 10, 40);
    k = 101;
    while (first_small_factor(k, 30, 1, 3) != 0) k += 2;
    EXPECT_TRUE(reported(k, 30, 1));
    k = 99;
    while (first_small_factor(k, 30, 1, 3) != 0) k -= 2;
    EXPECT_FALSE(reported(k, 30, 1));
    // nmin = nmax: nothing at all.
    ranges(1, 999, 30, 30);
    for (uint64_t kk = 1; kk <= 999; kk += 2) ASSERT_FALSE(reported(kk, 30, 1)) << kk;
}

// With an input file, exactly the listed (k, n) pass, small factors or not.
TEST_F(Check, CandidateTable) {
    ranges(101, 199, 5, 9);
    const uint64_t bytes = (params.kindex_top - params.kindex_base + 8) / 8;
    uint8_t* rows[5];
    for (auto& r : rows) r = (uint8_t*)calloc(bytes, 1);
    params.candidate_table = rows;
    const std::set<std::pair<uint64_t, uint32_t>> listed = {{101, 5}, {103, 6}, {199, 8}, {151, 5}, {155, 7}};
    for (auto [k, n] : listed) {
        const uint64_t i = k / 2 - params.kindex_base;
        rows[n - 5][i >> 3] |= (uint8_t)(1u << (i & 7));
    }
    ASSERT_NE(first_small_factor(103, 6, 1, 3), 0u);  // listed although 3 | 103*2^6+1
    for (uint64_t k = 99; k <= 201; k++)
        for (uint32_t n = 4; n <= 10; n++)
            for (int c : {-1, +1}) {
                const bool want = (k & 1) && n < 9 && k >= 101 && k <= 199 && listed.count({k, n});
                ASSERT_EQ(reported(k, n, c), want) << "k=" << k << " n=" << n;
                ASSERT_EQ(want, should_report(k, n, c));
            }
    params.candidate_table = nullptr;
    for (auto& r : rows) free(r);
}

// n and k with k*2^(n) + c = v for every split of v into an odd part
// times a power of two: (v, 0), (v/2, 1), ... up to the odd part.
std::vector<std::pair<uint64_t, uint32_t>> splits(uint64_t v) {
    std::vector<std::pair<uint64_t, uint32_t>> out;
    for (uint32_t n = 0;; n++) {
        out.push_back({v >> n, n});
        if ((v >> n) & 1) return out;
    }
}

// A prime p = t*2^b + c below hi (t counting down from hi/2^b - 1), so
// that p - c carries at least b factors 2.
uint64_t prime_of_form(uint64_t hi, uint32_t b, int c) {
    for (uint64_t t = (hi >> b) - 1;; t--) {
        const uint64_t p = (t << b) + (uint64_t)(int64_t)c;
        if (ref::is_prime(p)) return p;
    }
}

// Odd m with no odd prime factor below 2^15.
bool free_of_small_factors(uint64_t m) {
    for (uint32_t q : odd_primes_below_2_15())
        if (m % q == 0) return false;
    return true;
}

// Runs fn with a candidate table that lists (k, n) alone.
template <class F>
void with_only_listed(uint64_t k, uint32_t n, F fn) {
    ref::setup_search(1ull << 62, k, k, n, n + 1, +1, 0, 1, 0);
    uint8_t row[1] = {1};  // bit 0: k = kindex_base
    uint8_t* rows[1] = {row};
    params.candidate_table = rows;
    fn();
    params.candidate_table = nullptr;
}

// A solution whose candidate k*2^n + c is p itself must never be reported:
// p is then the prime, not a factor of it. The same candidate handed on
// with another p passes (it is a prime above 2^15, or listed), so nothing
// but the equality drops it. Candidates equal to p + 2^64 (a wrapped k << n)
// and to m*p with m > 1 free of small factors are true factors.
TEST_F(Check, CandidateEqualToPIsNotReported) {
    struct prime_case {
        const char* what;
        uint64_t p;
        int c;
    };
    const prime_case primes[] = {
        {"3*2^12+1, below 2^15", 12289, +1},
        {"2^16+1", 65537, +1},
        {"2^31-1", (1ull << 31) - 1, -1},
        {"2^61-1", (1ull << 61) - 1, -1},
        {"near 2^40, +1", prime_of_form(1ull << 40, 12, +1), +1},
        {"near 2^40, -1", prime_of_form(1ull << 40, 12, -1), -1},
        {"below 2^61, +1", prime_of_form(1ull << 61, 10, +1), +1},
        {"below 2^62, +1", prime_of_form(1ull << 62, 10, +1), +1},
        {"below 2^62, -1", prime_of_form(1ull << 62, 10, -1), -1},
        {"largest below 2^62, +1", ref::prev_prime((1ull << 62) - 1), +1},
        {"largest below 2^62, -1", ref::prev_prime((1ull << 62) - 1), -1},
    };
    int wrapped = 0, multiples = 0;
    for (const prime_case& pc : primes) {
        SCOPED_TRACE(pc.what);
        ASSERT_TRUE(ref::is_prime(pc.p));
        const uint64_t other_p = ref::next_prime(pc.p + 2);
        for (auto [k, n] : splits(pc.p - (uint64_t)(int64_t)pc.c)) {
            ASSERT_EQ(candidate_value(k, n, pc.c), (u128)pc.p);
            // No input file: every k on the grid, every n.
            ranges(1, (1ull << 62) - 1, 0, 100, 1, 0);
            EXPECT_FALSE(reported(pc.p, k, n, pc.c)) << "k=" << k << " n=" << n;
            EXPECT_EQ(reported(other_p, k, n, pc.c), pc.p > 32767) << "k=" << k << " n=" << n;
            with_only_listed(k, n, [&] {
                EXPECT_FALSE(reported(pc.p, k, n, pc.c)) << "listed k=" << k << " n=" << n;
                EXPECT_TRUE(reported(other_p, k, n, pc.c)) << "listed k=" << k << " n=" << n;
            });
        }
        // k*2^n + c = p + 2^64: k << n wraps to p - c, but the candidate is
        // another number (listed, it is reported).
        const uint64_t v = pc.p - (uint64_t)(int64_t)pc.c;
        for (uint32_t n = 3; n < 64 && !(v & ((1ull << n) - 1)); n++) {
            const u128 big = ((u128)1 << 64) + v;
            const uint64_t k = (uint64_t)(big >> n);
            if (k >= 1ull << 62) continue;
            ASSERT_EQ(candidate_value(k, n, pc.c), big + (u128)(__int128)pc.c);
            ASSERT_EQ((k << n) + (uint64_t)(int64_t)pc.c, pc.p);
            with_only_listed(k, n, [&] { EXPECT_TRUE(reported(pc.p, k, n, pc.c)) << "wrapped k=" << k << " n=" << n; });
            wrapped++;
        }
        // m*p with m = c*p^-1 mod 2^n, for the n where m > 2^15 has no
        // factor below 2^15: reported with and without an input file.
        int found = 0;
        for (uint32_t n = 16; n <= 62 && found < 3; n++) {
            const u128 mod = (u128)1 << n;
            // m = c*p^-1 mod 2^n (p^-1 by Newton steps, exact mod 2^64).
            uint64_t inv = pc.p;
            for (int i = 0; i < 6; i++) inv *= 2 - pc.p * inv;
            // (m + 2^n would make k exceed p.)
            const uint64_t m = (uint64_t)(((u128)(uint64_t)(int64_t)pc.c * inv) & (mod - 1));
            if (m < 32771 || !free_of_small_factors(m)) continue;
            const u128 value = (u128)m * pc.p;
            if ((value - (u128)(__int128)pc.c) >> n >= (u128)1 << 62) continue;
            const uint64_t k = (uint64_t)((value - (u128)(__int128)pc.c) >> n);
            ASSERT_EQ(candidate_value(k, n, pc.c), value);
            if (!(k & 1) || k >= pc.p || pc.p < 32768) continue;  // p itself a small factor
            ranges(1, (1ull << 62) - 1, 0, 100);
            EXPECT_TRUE(reported(pc.p, k, n, pc.c)) << "m=" << m << " k=" << k << " n=" << n;
            with_only_listed(k, n, [&] { EXPECT_TRUE(reported(pc.p, k, n, pc.c)) << "listed m=" << m; });
            found++;
            multiples++;
        }
    }
    EXPECT_GT(wrapped, 20);
    EXPECT_GT(multiples, 15);
}

// Kernels feeding the real check.

// Every (p, k, n, c) the run must report: p | k*2^n + c, k on the grid and
// in range, nmin <= n < nmax, and no odd factor below 2^15 in the candidate.
std::set<solution> expected_factors(const uint64_t* batch, std::vector<int> signs) {
    std::set<solution> want;
    for (int i = 0; i < 6; i++)
        for (uint64_t n = params.nmin; n < params.nmax; n++) {
            const uint64_t r = ref::inv_pow2(n, batch[i]);
            for (int c : signs) {
                const uint64_t k = c > 0 ? batch[i] - r : r;
                if (k >= params.kmin && k <= params.kmax && should_report(batch[i], k, (uint32_t)n, c))
                    want.insert({batch[i], k, (uint32_t)n, c});
            }
        }
    return want;
}

std::set<solution> as_set(const std::vector<solution>& v) {
    std::set<solution> s(v.begin(), v.end());
    EXPECT_EQ(s.size(), v.size()) << "a factor was reported twice";
    return s;
}

TEST_F(Check, WorkedExampleReports) {
    const uint64_t batch[6] = {503, 509, 521, 523, 541, 547};
    ref::setup_search(500, 1, 99, 10, 38, +1);
    recorded.clear();
    proth_kernel(kp, candidate_sink(check), batch, 6);
    const auto got = as_set(recorded);
    EXPECT_EQ(got, expected_factors(batch, {+1}));
    EXPECT_FALSE(got.count({547, 61, 38, +1}));  // n = nmax
    EXPECT_FALSE(got.count({547, 47, 7, +1}));   // below nmin
    ref::setup_search(500, 3, 99, 10, 38, +1, 0, 6, 3);
    recorded.clear();
    twin_kernel(kp, candidate_sink(check), batch, 6);
    const auto twin = as_set(recorded);
    EXPECT_EQ(twin, expected_factors(batch, {-1, +1}));
    EXPECT_FALSE(twin.count({509, 11, 38, -1}));
    EXPECT_FALSE(twin.count({523, 95, 9, -1}));
}

TEST_F(Check, RandomRunsReportExactlyTheFactors) {
    std::mt19937_64 rng(22);
    struct run_case {
        uint64_t plo, phi, kmax;
        uint32_t nmin, nmax;
    };
    const run_case cases[] = {{300, 2000, 299, 0, 120}, {2000, 9000, 599, 3, 150}, {100000, 300000, 4001, 1, 400}};
    for (const run_case& rc : cases)
        for (int rep = 0; rep < 3; rep++) {
            const auto batch = ref::random_batch(rng, rc.plo, rc.phi);
            for (int c : {-1, +1}) {
                std::vector<std::set<solution>> results;
                for (int alt : {0, 1}) {
                    ref::setup_search(rc.plo, 1, rc.kmax, rc.nmin, rc.nmax, c, alt);
                    recorded.clear();
                    proth_kernel(kp, candidate_sink(check), batch.data(), 6);
                    results.push_back(as_set(recorded));
                    EXPECT_EQ(results.back(), expected_factors(batch.data(), {c}))
                        << "p0=" << batch[0] << " nstep=" << params.nstep << " alt=" << alt;
                }
                EXPECT_EQ(results[0], results[1]);  // same factors from both walks
            }
            ref::setup_search(rc.plo, 3, rc.kmax / 6 * 6 + 3, rc.nmin, rc.nmax, +1, 0, 6, 3);
            if (params.nstep > 2) {
                recorded.clear();
                twin_kernel(kp, candidate_sink(check), batch.data(), 6);
                EXPECT_EQ(as_set(recorded), expected_factors(batch.data(), {-1, +1})) << "twin p0=" << batch[0];
            }
        }
}

// Runs whose primes are themselves candidates k*2^n + c in range: the
// kernels find those solutions, and the check must drop every one.
TEST_F(Check, KernelsNeverReportTheirOwnPrime) {
    struct run_case {
        const char* what;
        std::vector<uint64_t> batch;  // empty: random primes from plo up
        uint64_t plo, kmax;
        uint32_t nmin, nmax;
        int sign, alt;
        bool twin;
    };
    // k*2^n + 1 and k*2^n - 1 primes with k <= 69.
    const std::vector<uint64_t> proth = {65537, 114689, 147457, 163841, 557057, 638977};
    const std::vector<uint64_t> riesel = {81919, 131071, 245759, 294911, 442367, 524287};
    const std::vector<uint64_t> twin = {147457, 245759, 294911, 442367, 638977, 737279};
    const run_case cases[] = {
        {"big step, +1", proth, 65537, 63, 1, 40, +1, 0, false},
        {"big step, -1", riesel, 81919, 63, 1, 40, -1, 0, false},
        {"walk, +1", {}, 200003, 200002, 1, 60, +1, 0, false},
        {"walk, -1", {}, 200003, 200002, 1, 60, -1, 0, false},
        {"alternate walk, +1", {}, 200003, 200002, 1, 60, +1, 1, false},
        {"alternate walk, -1", {}, 200003, 200002, 1, 60, -1, 1, false},
        {"twin", twin, 147457, 69, 1, 40, +1, 0, true},
    };
    std::mt19937_64 rng(24);
    for (const run_case& rc : cases) {
        SCOPED_TRACE(rc.what);
        const std::vector<uint64_t> batch = rc.batch.empty() ? ref::random_batch(rng, rc.plo, rc.plo + 3000) : rc.batch;
        const std::vector<int> signs = rc.twin ? std::vector<int>{-1, +1} : std::vector<int>{rc.sign};
        if (rc.twin)
            ref::setup_search(rc.plo, 3, rc.kmax, rc.nmin, rc.nmax, +1, 0, 6, 3);
        else
            ref::setup_search(rc.plo, 1, rc.kmax, rc.nmin, rc.nmax, rc.sign, rc.alt);
        // The solutions whose candidate is the prime itself.
        std::set<solution> own;
        for (uint64_t p : batch)
            for (int c : signs)
                for (auto [k, n] : splits(p - (uint64_t)(int64_t)c))
                    if (n >= rc.nmin && n < rc.nmax && k >= params.kmin && k <= params.kmax &&
                        k % params.modulus == params.modshift)
                        own.insert({p, k, n, c});
        ASSERT_GE(own.size(), 3u);
        recorded.clear();
        if (rc.twin)
            twin_kernel(kp, candidate_sink(check), batch.data(), 6);
        else
            proth_kernel(kp, candidate_sink(check), batch.data(), 6);
        const auto got = as_set(recorded);
        EXPECT_EQ(got, expected_factors(batch.data(), signs)) << "nstep=" << params.nstep;
        for (const solution& s : own) EXPECT_FALSE(got.count(s)) << s;
    }
}

}  // namespace
