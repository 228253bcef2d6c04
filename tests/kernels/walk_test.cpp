// The kernels against brute force, handing their solutions to a recording
// sink: the worked examples, the big-step algorithm (Proth, Riesel, twin),
// both small-P walks and the padding rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>


#include "kernels/arith.h"
#include "kernels/kernels.h"
#include "tests/kernels/record.h"
#include "tests/kernels/ref.h"

namespace {

const uint64_t example_batch[6] = {503, 509, 521, 523, 541, 547};

std::vector<solution> run_proth(const uint64_t* batch, int live = 6) {
    recorded.clear();
    proth_kernel(kp, recording_sink, batch, live);
    return recorded;
}

std::vector<solution> run_twin(const uint64_t* batch, int live = 6) {
    recorded.clear();
    twin_kernel(kp, recording_sink, batch, live);
    return recorded;
}

bool contains(const std::vector<solution>& v, solution s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// Every solution is a true divisibility with k in range; no solution twice.
void expect_sound(const std::vector<solution>& got, const uint64_t* batch, int live) {
    std::set<solution> seen;
    for (const solution& s : got) {
        EXPECT_TRUE(ref::divides(s.p, s.k, s.n, s.c)) << s;
        EXPECT_TRUE(s.k >= kp.kmin && s.k <= kp.kmax) << s;
        EXPECT_TRUE(std::find(batch, batch + live, s.p) != batch + live) << s;
        EXPECT_TRUE(seen.insert(s).second) << "handed on twice: " << s;
    }
}

// All (p, k, n, c) of the live primes with k in range (odd k only when
// odd_only) and nmin <= n <= nmax, for the given signs.
std::set<solution> brute(const uint64_t* batch, int live, std::vector<int> signs, bool odd_only) {
    std::set<solution> want;
    for (int i = 0; i < live; i++)
        for (uint64_t n = kp.nmin; n <= kp.nmax; n++) {
            const uint64_t r = ref::inv_pow2(n, batch[i]);
            for (int c : signs) {
                const uint64_t k = c > 0 ? batch[i] - r : r;  // kmax < p: the only k below p
                if (k >= kp.kmin && k <= kp.kmax && (!odd_only || (k & 1)))
                    want.insert({batch[i], k, (uint32_t)n, c});
            }
        }
    return want;
}

// Start of the block (n = nmin + j*nstep) a big-step solution comes from.
int64_t block_start(const solution& s) {
    const int64_t d = (int64_t)s.n - kp.nmin, step = kp.nstep;
    return kp.nmin + step * (d >= 0 ? d / step : -((-d + step - 1) / step));
}

std::set<solution> in_range(const std::vector<solution>& got, bool odd_only) {
    std::set<solution> r;
    for (const solution& s : got)
        if (s.n >= kp.nmin && s.n <= kp.nmax && (!odd_only || (s.k & 1))) r.insert(s);
    return r;
}

TEST(ProthKernel, WorkedExampleProth) {
    ref::setup_search(500, 1, 99, 10, 38, +1);
    ASSERT_EQ(kp.nstep, 3u);
    ASSERT_EQ(kp.nstart, 37u);
    const auto got = run_proth(example_batch);
    ASSERT_EQ(got.size(), 16u);
    EXPECT_EQ(got[0], (solution{547, 61, 38, +1}));
    EXPECT_EQ(got[1], (solution{521, 59, 34, +1}));
    EXPECT_EQ(got[2], (solution{503, 45, 32, +1}));
    EXPECT_TRUE(contains(got, {547, 47, 7, +1}));  // from the block below nmin
    expect_sound(got, example_batch, 6);
    EXPECT_EQ(in_range(got, true), brute(example_batch, 6, {+1}, true));
}

TEST(ProthKernel, WorkedExampleRiesel) {
    ref::setup_search(500, 1, 99, 10, 38, -1);
    const auto got = run_proth(example_batch);
    ASSERT_EQ(got.size(), 22u);
    EXPECT_EQ(got[0], (solution{509, 11, 38, -1}));
    EXPECT_TRUE(contains(got, {523, 95, 9, -1}));
    expect_sound(got, example_batch, 6);
    EXPECT_EQ(in_range(got, true), brute(example_batch, 6, {-1}, true));
}

TEST(TwinKernel, WorkedExample) {
    ref::setup_search(500, 3, 99, 10, 38, +1, 0, 6, 3);
    ASSERT_EQ(kp.nstep, 3u);
    ASSERT_EQ(kp.nstart, 37u);
    const auto got = run_twin(example_batch);
    ASSERT_EQ(got.size(), 38u);
    EXPECT_EQ(got[0], (solution{509, 11, 38, -1}));
    EXPECT_EQ(got[1], (solution{523, 87, 37, -1}));
    EXPECT_EQ(got[2], (solution{541, 99, 37, -1}));
    EXPECT_EQ(got[3], (solution{547, 61, 38, +1}));
    EXPECT_TRUE(contains(got, {523, 95, 9, -1}));
    EXPECT_TRUE(contains(got, {547, 47, 7, +1}));
    expect_sound(got, example_batch, 6);
    EXPECT_EQ(in_range(got, true), brute(example_batch, 6, {-1, +1}, true));
}

// A big-step case: primes in [plo, phi], pmin = plo; nmin, nmax chosen so
// that blocks below nstart come in odd and even numbers, nmin below nstep,
// and n ranges shorter than the natural step.
struct big_case {
    uint64_t plo, phi, kmin, kmax;
    uint32_t nmin, nmax;
};

const big_case big_cases[] = {
    {1000, 5000, 1, 99, 10, 300},            // nstep 6
    {1000, 5000, 1, 99, 0, 301},             // nmin 0 < nstep
    {1000, 5000, 1, 99, 1, 302},             // nmin 1
    {1000, 5000, 1, 99, 2, 303},
    {1000, 5000, 21, 99, 3, 4},              // n range of two values: nstep 2 walk
    {1000, 5000, 1, 99, 40, 44},             // range shorter than the step: nstep 5
    {100000, 200000, 5, 777, 0, 2000},       // nstep 8
    {1u << 20, 1u << 24, 1, 4095, 17, 1999}, // nstep 9
    {1u << 20, 1u << 21, 1, 3, 1, 600},      // nstep 19: blocks of 19
    {1ull << 40, 1ull << 41, 1, 1, 0, 500},  // kmax 1: nstep 40, only k = 1
};

TEST(ProthKernel, BigStepMatchesBruteForce) {
    std::mt19937_64 rng(10);
    for (const big_case& bc : big_cases)
        for (int sign : {+1, -1})
            for (int rep = 0; rep < 3; rep++) {
                const auto batch = ref::random_batch(rng, bc.plo, bc.phi);
                ref::setup_search(bc.plo, bc.kmin, bc.kmax, bc.nmin, bc.nmax, sign);
                SCOPED_TRACE(testing::Message() << "p0=" << batch[0] << " nmin=" << bc.nmin << " nmax=" << bc.nmax
                                                << " nstep=" << kp.nstep << " sign=" << sign);
                const auto got = run_proth(batch.data());
                expect_sound(got, batch.data(), 6);
                EXPECT_EQ(in_range(got, true), brute(batch.data(), 6, {sign}, true));
                if (kp.nstep > 2)
                    for (const solution& s : got) {
                        EXPECT_LE(s.n, kp.nmax) << s;               // top block stops at nmax
                        EXPECT_GE(s.n + kp.nstep, kp.nmin) << s;  // at most the one extra block
                        EXPECT_GE(block_start(s), 0) << s;                // no block start below 0
                        EXPECT_EQ(s.k & 1, 1u) << s;
                    }
            }
}

TEST(TwinKernel, BigStepMatchesBruteForce) {
    std::mt19937_64 rng(11);
    for (const big_case& bc : big_cases) {
        ref::setup_search(bc.plo, bc.kmin, bc.kmax, bc.nmin, bc.nmax, +1);
        if (kp.nstep <= 2) continue;
        for (int rep = 0; rep < 3; rep++) {
            const auto batch = ref::random_batch(rng, bc.plo, bc.phi);
            SCOPED_TRACE(testing::Message() << "p0=" << batch[0] << " nmin=" << bc.nmin << " nmax=" << bc.nmax
                                            << " nstep=" << kp.nstep);
            const auto got = run_twin(batch.data());
            expect_sound(got, batch.data(), 6);
            EXPECT_EQ(in_range(got, true), brute(batch.data(), 6, {-1, +1}, true));
            for (const solution& s : got) {
                EXPECT_LE(s.n, kp.nmax) << s;
                EXPECT_GE(block_start(s), 0) << s;
            }
        }
    }
}

// Primes p = k*2^m + c in [2^61, 2^62) with small odd k: each has the
// known solution (p, k, m, c), and the residues run at the top of the
// range where the quotient estimates are weakest.
std::vector<solution> planted_large(int c) {
    std::vector<solution> found;
    for (uint64_t k = 1; k < 2048 && found.size() < 6; k += 2)
        for (uint32_t m = 50; m < 62; m++) {
            if ((k << m) < (1ull << 61) || (k << m) >= (1ull << 62) - 2) continue;
            const uint64_t p = (k << m) + (uint64_t)(int64_t)c;
            if (ref::is_prime(p)) found.push_back({p, k, m, c});
            break;
        }
    std::sort(found.begin(), found.end());
    return found;
}

void batch_of(const std::vector<solution>& planted, uint64_t* batch) {
    ASSERT_EQ(planted.size(), 6u);
    for (int i = 0; i < 6; i++) batch[i] = planted[i].p;
}

TEST(ProthKernel, PrimesNear2To62) {
    for (int c : {+1, -1}) {
        uint64_t batch[6];
        const auto planted = planted_large(c);
        batch_of(planted, batch);
        ref::setup_search(batch[0], 1, 2047, 0, 400, c);
        SCOPED_TRACE(testing::Message() << "sign " << c << " nstep " << kp.nstep);
        const auto got = run_proth(batch);
        expect_sound(got, batch, 6);
        const auto want = brute(batch, 6, {c}, true);
        EXPECT_EQ(in_range(got, true), want);
        for (const solution& s : planted) EXPECT_TRUE(want.count(s)) << s;
    }
}

TEST(TwinKernel, PrimesNear2To62) {
    for (int c : {+1, -1}) {
        uint64_t batch[6];
        const auto planted = planted_large(c);
        batch_of(planted, batch);
        ref::setup_search(batch[0], 1, 2047, 0, 400, +1);
        const auto got = run_twin(batch);
        expect_sound(got, batch, 6);
        const auto want = brute(batch, 6, {-1, +1}, true);
        EXPECT_EQ(in_range(got, true), want);
        for (const solution& s : planted) EXPECT_TRUE(want.count(s)) << s;
    }
}

// Small P (pmin <= 4 kmax): the alternate walk hands on every k in range,
// the standard walk every odd one, each exactly once.
struct small_case {
    uint64_t plo, phi, kmin, kmax;
    uint32_t nmin, nmax;
};

const small_case small_cases[] = {
    {100, 400, 1, 99, 0, 60},
    {100, 400, 1, 99, 5, 5},       // nmin = nmax: nstep 1, only n = nmin
    {1000, 3000, 1, 999, 7, 8},
    {1000, 1100, 101, 999, 1, 300},
    {31, 100, 1, 29, 0, 100},      // the smallest primes above kmax
    {300, 400, 1, 99, 0, 80},      // nstep 2
    {60000, 65000, 1, 32767, 30, 31},
    {1ull << 40, 1ull << 41, (1ull << 39) + 1, (1ull << 39) + 1000001, 20, 200},
};

TEST(SmallP, WalksMatchBruteForce) {
    std::mt19937_64 rng(12);
    for (const small_case& sc : small_cases)
        for (int sign : {+1, -1})
            for (int alt : {0, 1})
                for (int rep = 0; rep < 2; rep++) {
                    auto batch = ref::random_batch(rng, sc.plo, sc.phi);
                    // kmax < p for every prime of a run
                    for (auto& p : batch) ASSERT_GT(p, sc.kmax);
                    ref::setup_search(sc.plo, sc.kmin, sc.kmax, sc.nmin, sc.nmax, sign, alt);
                    ASSERT_LE(kp.nstep, 2u);
                    SCOPED_TRACE(testing::Message() << "p0=" << batch[0] << " n " << sc.nmin << ".." << sc.nmax
                                                    << " sign=" << sign << " alt=" << alt);
                    const auto got = run_proth(batch.data());
                    expect_sound(got, batch.data(), 6);
                    EXPECT_EQ(in_range(got, !alt), brute(batch.data(), 6, {sign}, !alt));
                    for (const solution& s : got) {
                        EXPECT_GE(s.n, kp.nmin) << s;
                        if (alt) {
                            EXPECT_LE(s.n, kp.nmax) << s;
                        }
                    }
                }
}

// A pair whose primes finish at different n: the survivor's tail walks
// every n up to nmax with the residue of that n (soundness), and misses
// none (brute force).
TEST(SmallP, StandardTailAfterPartnerFinishes) {
    // Every slot holds a different prime so pairs split; n range long enough
    // that one prime's last odd part jumps past nmax well before the other.
    const uint64_t batch[6] = {131, 137, 139, 149, 151, 157};
    for (uint32_t nmax : {20u, 21u, 37u, 64u}) {
        ref::setup_search(100, 1, 127, 0, nmax, -1, 0);
        const auto got = run_proth(batch);
        expect_sound(got, batch, 6);
        EXPECT_EQ(in_range(got, true), brute(batch, 6, {-1}, true)) << "nmax " << nmax;
    }
}

// Padding slots copy the last live prime; their solutions are not handed
// on, so every solution of the live primes comes exactly once.
TEST(Kernels, PaddingSlotsAreNotHandedOn) {
    struct cfg {
        uint64_t pmin, kmax;
        int alt;
        bool twin;
    };
    const cfg cfgs[] = {{500, 99, 0, false}, {500, 99, 0, true}, {100, 99, 0, false}, {100, 99, 1, false}};
    const uint64_t distinct[6] = {503, 509, 521, 523, 541, 547};
    const uint64_t small[6] = {101, 103, 107, 109, 113, 127};
    for (const cfg& g : cfgs)
        for (int live = 1; live <= 6; live++) {
            SCOPED_TRACE(testing::Message() << "pmin " << g.pmin << " alt " << g.alt << " twin " << g.twin
                                            << " live " << live);
            const uint64_t* base = g.pmin == 500 ? distinct : small;
            uint64_t batch[6];
            for (int i = 0; i < 6; i++) batch[i] = base[std::min(i, live - 1)];
            ref::setup_search(g.pmin, g.twin ? 3 : 1, g.kmax, 10, 38, -1, g.alt, g.twin ? 6 : 2, g.twin ? 3 : 1);
            const auto got = g.twin ? run_twin(batch, live) : run_proth(batch, live);
            expect_sound(got, batch, live);  // includes: no solution twice
            const auto want = g.twin ? brute(batch, live, {-1, +1}, true) : brute(batch, live, {-1}, !g.alt);
            EXPECT_EQ(in_range(got, !g.alt), want);
            if (kp.nstep > 2) {
                // Same calls, same order, as the unpadded batch restricted to
                // the live primes.
                const auto full = g.twin ? run_twin(base) : run_proth(base);
                std::vector<solution> filtered;
                for (const solution& s : full)
                    if (std::find(base, base + live, s.p) != base + live) filtered.push_back(s);
                EXPECT_EQ(got, filtered);
            }
        }
}

// Six live copies of one prime: each solution comes six times, in a row
// within its block.
TEST(Kernels, SixEqualLivePrimes) {
    const uint64_t same[6] = {547, 547, 547, 547, 547, 547};
    ref::setup_search(500, 1, 99, 10, 38, +1);
    const auto six = run_proth(same, 6);
    const auto one = run_proth(same, 1);
    ASSERT_FALSE(one.empty());
    ASSERT_EQ(six.size(), 6 * one.size());
    for (size_t i = 0; i < six.size(); i++) EXPECT_EQ(six[i], one[i / 6]);
}

}  // namespace
