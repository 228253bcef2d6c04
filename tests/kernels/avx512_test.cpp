// The AVX-512 group walks against the six-prime x87 kernels: start
// residues, and the exact sequence of check_candidate calls for groups of
// one to eight batches (padding, both signs, twin form, nmin below nstep,
// steps split in two, a full solution store), and the batch hooks that
// collect the groups. Skipped on processors without AVX-512.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "kernels/arith_x87.h"
#include "kernels/avx512.h"
#include "kernels/cpu.h"
#include "kernels/options.h"
#include "kernels/plan.h"
#include "kernels/group.h"
#include "kernels/kernels.h"
#include "search/batch.h"
#include "search/search.h"
#include "search/session.h"
#include "tests/kernels/group_support.h"
#include "tests/kernels/record.h"
#include "tests/kernels/ref.h"

namespace {

#define REQUIRE_AVX512()                                              \
    if (!cpu_features_read().avx512) {                              \
        GTEST_SKIP() << "this processor lacks AVX-512F/DQ/VL";        \
    }                                                                 \
    static_assert(true)

using walk_tests::random_primes;
using walk_tests::record_residue;
using walk_tests::walk_case;
using walk_tests::walk_cases;
using walk_tests::walked;
using walk_tests::x87_sequence;

std::vector<solution> group_sequence(const std::vector<uint64_t>& primes, int nbatch, int live, bool twin,
                                     int capacity = group_store_max) {
    return walk_tests::group_sequence(avx512_walk, primes, nbatch, live, twin, capacity);
}

TEST(Avx512Power, StartResiduesEqualTheX87Ones) {
    REQUIRE_AVX512();
    struct range {
        uint64_t lo, hi;
    };
    const range ranges[] = {{3, 1000},
                            {1000003, 2000000},
                            {1000000000000ull, 1000001000000ull},
                            {1ull << 51, (1ull << 51) + 1000000},
                            {(1ull << 61) - 1000000, (1ull << 61) + 1000000},
                            {(1ull << 62) - 100000000, (1ull << 62) - 1}};
    std::mt19937_64 rng(11);
    for (const range& r : ranges) {
        for (int round = 0; round < 12; round++) {
            const std::vector<uint64_t> p = random_primes(rng, avx512_lanes / 6, r.lo, r.hi);
            // nstart: tiny, around 64 and random 32-bit values.
            const uint32_t nstart = round < 4 ? round : round < 8 ? 60 + round : (uint32_t)rng();
            auto [power, bits] = ref::start_power_for(nstart, r.lo);
            for (uint64_t sp : {power, (uint64_t)0}) {
                SCOPED_TRACE(testing::Message() << "p " << r.lo << " nstart " << nstart << " start_power " << sp);
                const int sb = sp ? bits : 0;
                uint64_t got[avx512_lanes], want[avx512_lanes];
                avx512_inverse_power_of_two(p.data(), nstart, sp, sb, got);
                for (int b = 0; b < avx512_lanes / 6; b++)
                    inverse_power_of_two(p.data() + 6 * b, nstart, sp, sb, want + 6 * b);
                for (int i = 0; i < avx512_lanes; i++) {
                    ASSERT_EQ(got[i], want[i]) << "lane " << i << " p " << p[i];
                    ASSERT_EQ(got[i], ref::inv_pow2(nstart, p[i])) << "lane " << i << " p " << p[i];
                }
            }
        }
    }
}


TEST(Avx512Group, SameSequenceAsTheX87Kernels) {
    REQUIRE_AVX512();
    walk_tests::expect_same_sequence_as_x87(avx512_walk);
}

// With the pre-test made to pass everywhere (kbits 63), every residue of
// every lane and block reaches the callback: each must be exact, for
// steps from 3 to 62 bits and p up to 2^62, in both walks.
TEST(Avx512Walk, EveryResidueIsExact) {
    REQUIRE_AVX512();
    struct range {
        uint64_t lo, hi;
    };
    const range ranges[] = {{1000, 100000},
                            {1000000000000ull, 1000100000000ull},
                            {(1ull << 52) - 100000000, (1ull << 52) + 100000000},
                            {(1ull << 62) - 10000000000ull, (1ull << 62) - 1}};
    const uint32_t steps[] = {3, 7, 27, 44, 45, 53, 62};
    std::mt19937_64 rng(21);
    for (const range& r : ranges)
        for (uint32_t nstep : steps)
            for (int twin = 0; twin < 2; twin++) {
                const std::vector<uint64_t> p = random_primes(rng, avx512_lanes / 6, r.lo, r.hi);
                walk_tests::expect_every_residue_exact(avx512_walk, p, nstep, twin, r.lo, rng);
            }
}

// With a store of a few entries the later batches' solutions do not fit
// and are found again by further walks, still in the x87 order.
TEST(Avx512Group, FullStoreRepeatsTheWalk) {
    REQUIRE_AVX512();
    std::mt19937_64 rng(9);
    const walk_case& wc = walk_cases[0];
    for (int capacity : {1, 7, 100}) {
        for (int twin = 0; twin < 2; twin++) {
            SCOPED_TRACE(testing::Message() << "capacity " << capacity << " twin " << twin);
            ref::setup_search(wc.plo, wc.kmin, wc.kmax, wc.nmin, wc.nmax, 1);
            std::vector<uint64_t> p = random_primes(rng, group_batches, wc.plo, wc.phi);
            const std::vector<solution> want = x87_sequence(p, group_batches, 4, twin);
            ASSERT_GT(want.size(), 8u * capacity);  // more than the store holds
            const std::vector<solution> got = group_sequence(p, group_batches, 4, twin, capacity);
            EXPECT_EQ(got, want);
        }
    }
}

// The batch hooks with the vector walk selected: batches are collected
// per thread and the sequence of a run of batches plus a flush is that of
// the x87 hooks; a flush always runs what it holds.
TEST(Avx512Hooks, GroupedBatchesKeepTheOrder) {
    REQUIRE_AVX512();
    search_session session;  // the batch hooks' kernels, on one worker
    search_worker worker;
    worker.session = &session;
    search_kernels& kernels = session.kernels;
    std::mt19937_64 rng(3);
    const walk_case& wc = walk_cases[1];
    ref::setup_search(wc.plo, wc.kmin, wc.kmax, wc.nmin, wc.nmax, -1);
    for (int count = 0; count <= 6; count++) {
        SCOPED_TRACE(count);
        const int full = 11;  // one group of eight and three more
        std::vector<uint64_t> p = random_primes(rng, full + 1, wc.plo, wc.phi);

        kernels = search_kernels{};
        kernels.plan.proth_batch = proth_kernel;
        kernels.params = kp;
        kernels.sink = recording_sink;
        recorded.clear();
        for (int b = 0; b < full; b++) proth_batch(&worker, p.data() + 6 * b);
        proth_flush(&worker, p.data() + 6 * full, count);
        const std::vector<solution> want = recorded;

        kernels.plan.proth_group = proth_group;
        kernels.plan.walk = &avx512_walk;
        recorded.clear();
        for (int b = 0; b < full; b++) proth_batch(&worker, p.data() + 6 * b);
        proth_flush(&worker, p.data() + 6 * full, count);
        proth_flush(&worker, nullptr, 0);  // nothing left: no call
        kernels = search_kernels{};
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(recorded, want);
    }
}

int group_calls, group_last_nbatch, group_last_live;
void counting_group(const kernel_params&, const solution_sink&, const kernel_plan&, const uint64_t*, int nbatch,
                    int live) {
    group_calls++;
    group_last_nbatch = nbatch;
    group_last_live = live;
}

TEST(Avx512Hooks, GroupsRunWhenFullAndAtEveryFlush) {
    search_session session;  // the batch hooks' kernels, on one worker
    search_worker worker;
    worker.session = &session;
    search_kernels& kernels = session.kernels;
    const uint64_t p[6] = {1000003, 1000033, 1000037, 1000039, 1000081, 1000099};
    kernels = search_kernels{};
    kernels.plan.proth_group = counting_group;
    group_calls = 0;
    proth_flush(&worker, p, 0);
    EXPECT_EQ(group_calls, 0);  // nothing collected
    for (int b = 0; b < 7; b++) proth_batch(&worker, p);
    EXPECT_EQ(group_calls, 0);
    proth_batch(&worker, p);
    EXPECT_EQ(group_calls, 1);
    EXPECT_EQ(group_last_nbatch, 8);
    EXPECT_EQ(group_last_live, 6);
    proth_batch(&worker, p);
    proth_batch(&worker, p);
    proth_flush(&worker, p, 0);  // a checkpoint with no partial batch
    EXPECT_EQ(group_calls, 2);
    EXPECT_EQ(group_last_nbatch, 2);
    EXPECT_EQ(group_last_live, 6);
    proth_batch(&worker, p);
    proth_flush(&worker, p, 2);
    EXPECT_EQ(group_calls, 3);
    EXPECT_EQ(group_last_nbatch, 2);
    EXPECT_EQ(group_last_live, 2);
    proth_flush(&worker, p, 0);
    EXPECT_EQ(group_calls, 3);
    kernels = search_kernels{};
}

// SIEVE_KERNEL: unknown values and forcing a missing extension are fatal;
// the small-P range always stays on the x87 kernels.
// The host side of every walk's hit (vector and OpenCL device walks): for
// any residue a faulty walk may report, including 0, p and above, and
// residues that pass the exact test (k*2^t with k in range) but belong to
// another block, only true solutions come out; for the true residue of a
// block, exactly the block's brute-force solutions.
TEST(WalkHitSolutions, OnlyTrueSolutionsWhateverTheResidue) {
    std::mt19937_64 rng(19);
    for (int twin = 0; twin < 2; twin++) {
        for (int which : {0, 1, 6}) {
            const walk_case& wc = walk_cases[which];
            SCOPED_TRACE(testing::Message() << wc.what << " twin " << twin);
            ref::setup_search(wc.plo, wc.kmin, wc.kmax, wc.nmin, wc.nmax, twin ? 1 : -1);
            const uint32_t nstart = kp.nstart, nstep = kp.nstep;
            int true_found = 0;
            for (int trial = 0; trial < 300; trial++) {
                const uint64_t p = ref::next_prime(ref::uniform(rng, wc.plo, wc.phi));
                const uint32_t block = (uint32_t)ref::uniform(rng, 0, (nstart - kp.nmin) / nstep);
                const uint32_t b = nstart - block * nstep;
                // Proth/Riesel residues are of -c*2^-b (Riesel here: c = -1).
                const uint64_t truth = ref::inv_pow2(b, p);
                const uint64_t k = ref::uniform(rng, kp.kmin, kp.kmax) | 1;
                const uint64_t xs[] = {0, p, p + 1, ~0ull, ref::uniform(rng, 1, p - 1),
                                       k << ref::uniform(rng, 0, nstep - 1), truth};
                for (uint64_t x : xs) {
                    walk_solution out[2];
                    const int n = walk_hit_solutions(kp, p, block, x, twin, out);
                    for (int i = 0; i < n; i++) {
                        EXPECT_TRUE(ref::divides(p, out[i].k, out[i].n, out[i].c))
                            << p << " | " << out[i].k << "*2^" << out[i].n << (out[i].c > 0 ? "+1" : "-1");
                    }
                    if (x != truth) continue;
                    int want = 0;
                    for (uint32_t n2 = b; n2 < b + nstep && n2 <= kp.nmax; n2++)
                        for (int c : {-1, 1}) {
                            if (!twin && c != -1) continue;
                            const uint64_t kk = c > 0 ? p - ref::inv_pow2(n2, p) : ref::inv_pow2(n2, p);
                            want += (kk & 1) && kk >= kp.kmin && kk <= kp.kmax;
                        }
                    EXPECT_EQ(n, want) << "p " << p << " block " << block;
                    true_found += n;
                }
            }
            if (which < 2) {
                EXPECT_GT(true_found, 0);  // dense solutions: the comparison has teeth
            }
        }
    }
}

TEST(KernelSelect, Environment) {
    ref::setup_search(1000000000000ull, 1201, 9999, 100, 2000, 1);
    setenv("SIEVE_KERNEL", "sse9", 1);
    kernel_plan plan;
    EXPECT_EXIT(plan_kernels(plan, kp, device_options{}), testing::ExitedWithCode(1), "SIEVE_KERNEL=sse9: unknown kernel");
    setenv("SIEVE_KERNEL", "x87", 1);
    plan_kernels(plan, kp, device_options{});
    EXPECT_EQ(plan.proth_group, nullptr);
    EXPECT_EQ(plan.proth_batch, proth_kernel);
    setenv("SIEVE_KERNEL", "avx512", 1);
    if (!cpu_features_read().avx512) {
        EXPECT_EXIT(plan_kernels(plan, kp, device_options{}), testing::ExitedWithCode(1), "SIEVE_KERNEL=avx512: this processor lacks");
    } else {
        plan_kernels(plan, kp, device_options{});
        EXPECT_EQ(plan.proth_group, proth_group);
        EXPECT_EQ(plan.twin_group, twin_group);
        kp.nstep = 2;
        plan_kernels(plan, kp, device_options{});
        EXPECT_EQ(plan.proth_group, nullptr);
    }
    unsetenv("SIEVE_KERNEL");
    kp.nstep = 30;
    plan_kernels(plan, kp, device_options{});
    // auto falls back to AVX2 where AVX-512 is missing.
    EXPECT_EQ(plan.proth_group != nullptr, cpu_features_read().avx512 || cpu_features_read().avx2);
}

}  // namespace
