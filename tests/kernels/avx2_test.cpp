// The AVX2 group walks against the six-prime x87 kernels: the exact
// sequence of check_candidate calls for groups of one to eight batches
// (padding, both signs, twin form, nmin below nstep, split steps, both
// arithmetic methods and groups that straddle 2^52, a full solution
// store), every residue of a walk, and the run-time choice of the kernel.
// The walk tests skip themselves on processors without AVX2 and FMA.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kernels/arith.h"
#include "kernels/avx2.h"
#include "kernels/avx512.h"
#include "kernels/cpu.h"
#include "kernels/options.h"
#include "kernels/plan.h"
#include "kernels/group.h"
#include "kernels/kernels.h"
#include "kernels/portable.h"
#include "tests/kernels/group_support.h"
#include "tests/kernels/record.h"
#include "tests/kernels/ref.h"

namespace {

#define REQUIRE_AVX2()                                        \
    if (!cpu_features_read().avx2) {                        \
        GTEST_SKIP() << "this processor lacks AVX2/FMA";      \
    }                                                         \
    static_assert(true)

using walk_tests::random_primes;
using walk_tests::record_residue;
using walk_tests::walk_case;
using walk_tests::walk_cases;
using walk_tests::walked;
using walk_tests::x87_sequence;

std::vector<solution> group_sequence(const std::vector<uint64_t>& primes, int nbatch, int live, bool twin,
                                     int capacity = group_store_max) {
    return walk_tests::group_sequence(avx2_walk, primes, nbatch, live, twin, capacity);
}


TEST(Avx2Group, SameSequenceAsTheX87Kernels) {
    REQUIRE_AVX2();
    walk_tests::expect_same_sequence_as_x87(avx2_walk);
}

// With the pre-test made to pass everywhere (kbits 63), every residue of
// every lane and block reaches the callback: each must be exact, for
// every step from 3 to 62 bits, on both sides of 2^52 (the largest prime
// of a walk picks the method) and up to 2^62 - 1, in both walks.
TEST(Avx2Walk, EveryResidueIsExact) {
    REQUIRE_AVX2();
    struct range {
        uint64_t lo, hi;
    };
    const range ranges[] = {{1000, 100000},
                            {1000000000000ull, 1000100000000ull},
                            {(1ull << 52) - 100000000, (1ull << 52) - 1},
                            {(1ull << 52) - 100000000, (1ull << 52) + 100000000},
                            {1ull << 52, (1ull << 52) + 100000000},
                            {(1ull << 62) - 10000000000ull, (1ull << 62) - 1}};
    std::mt19937_64 rng(21);
    for (const range& r : ranges)
        for (uint32_t nstep = 3; nstep <= 62; nstep++)
            for (int twin = 0; twin < 2; twin++) {
                std::vector<uint64_t> p = random_primes(rng, avx2_lanes / 6, r.lo, r.hi);
                if (r.hi == (1ull << 62) - 1) p[47] = ref::prev_prime(r.hi);  // the largest prime of all
                walk_tests::expect_every_residue_exact(avx2_walk, p, nstep, twin, r.lo, rng);
            }
}

// The pre-test with a real kmax lets through exactly the lanes whose
// residue (or, in the twin walk, its negation) is k*2^t with k < 2^B.
TEST(Avx2Walk, PretestPassesExactlyTheSmallResidues) {
    REQUIRE_AVX2();
    std::mt19937_64 rng(8);
    struct range {
        uint64_t lo;
        int kbits;
    };
    // About one residue in 2^9 passes: x near 2^17 with B = 8, and so on.
    for (const range r : {range{100000, 8}, range{1000000000000ull, 31}, range{(1ull << 58) + 12345, 49}}) {
        const uint64_t lo = r.lo;
        for (int twin = 0; twin < 2; twin++) {
            // nstep 5: many blocks, many residues to sort.
            const std::vector<uint64_t> p = random_primes(rng, avx2_lanes / 6, lo, lo + lo / 4);
            walk_args a{};
            a.primes = p.data();
            a.live_mask = (1ull << avx2_lanes) - 1 - (1ull << 13);  // one lane not wanted
            a.nstep = 5;
            a.blocks = 3000;
            a.nstart = 5 * a.blocks + 7;
            std::tie(a.start_power, a.start_bits) = ref::start_power_for(a.nstart, lo);
            a.kbits = r.kbits;
            a.negate = !twin;
            a.candidate = record_residue;
            walked.clear();
            if (twin)
                avx2_walk_twin(a);
            else
                avx2_walk_proth(a);
            std::vector<uint64_t> want;
            for (uint32_t block = 0; block <= a.blocks; block++)
                for (int lane = 0; lane < avx2_lanes; lane++) {
                    if (lane == 13) continue;
                    const uint64_t q = p[lane], r2 = ref::inv_pow2(a.nstart - block * a.nstep, q);
                    const uint64_t x = twin ? r2 : q - r2;
                    auto small = [&r](uint64_t v) { return (v >> r.kbits) < (v & (0 - v)); };
                    if (small(x) || (twin && small(q - x))) want.insert(want.end(), {block, (uint64_t)lane, x});
                }
            EXPECT_FALSE(want.empty());
            EXPECT_EQ(walked, want) << "p " << lo << " twin " << twin;
        }
    }
}

// With a store of a few entries the later batches' solutions do not fit
// and are found again by further walks, still in the x87 order.
TEST(Avx2Group, FullStoreRepeatsTheWalk) {
    REQUIRE_AVX2();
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

// What /proc/cpuinfo says about the processor's flags, or "" off Linux.
std::string cpuinfo_flags() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("flags", 0) == 0) return line.substr(line.find(':') + 1) + " ";
    return "";
}

TEST(KernelSelect, Avx2DetectionAgreesWithTheKernel) {
    const std::string flags = cpuinfo_flags();
    if (flags.empty()) GTEST_SKIP() << "no /proc/cpuinfo";
    const bool listed = flags.find(" avx2 ") != std::string::npos && flags.find(" fma ") != std::string::npos;
    EXPECT_EQ(cpu_features_read().avx2, listed);
    if (cpu_features_read().avx512) {
        EXPECT_TRUE(cpu_features_read().avx2);
    }
}

struct select_case {
    const char* kernel;  // SIEVE_KERNEL, or null for unset
    bool hide_avx512;
    uint32_t nstep;
};

// The walk plan_kernels should pick on this processor, or the message
// it should exit with; derived from the features, in auto's order.
const walk_kernel* expected_walk(const select_case& c, const cpu_features& cpu, const char** fails) {
    const bool avx512 = cpu.avx512 && !c.hide_avx512;
    const std::string k = c.kernel ? c.kernel : "auto";
    *fails = nullptr;
    if (k == "x87") return nullptr;
    if (k == "avx512" && !avx512) *fails = "SIEVE_KERNEL=avx512: this processor lacks AVX-512F/DQ/VL";
    if (k == "avx2" && !cpu.avx2) *fails = "SIEVE_KERNEL=avx2: this processor lacks AVX2/FMA";
    if (*fails) return nullptr;
    const uint32_t lowest = k == "auto" ? vector_auto_min_nstep : vector_min_nstep;
    if (c.nstep < lowest || c.nstep > vector_max_nstep) return nullptr;
    if (k == "avx512") return &avx512_walk;
    if (k == "avx2") return &avx2_walk;
    return avx512 ? &avx512_walk : cpu.avx2 ? &avx2_walk : nullptr;
}

// SIEVE_KERNEL, the hook that hides AVX-512 and the nstep limits. On this
// project's machines (AVX2 without AVX-512, or both) it checks that auto
// takes AVX2 when AVX-512 is missing or hidden and that forcing a missing
// extension fails.
TEST(KernelSelect, Avx2Choice) {
    const cpu_features cpu = cpu_features_read();
    const select_case cases[] = {
        {nullptr, false, 30}, {nullptr, true, 30}, {"auto", true, 10}, {"auto", true, 9},
        {"avx2", false, 30},  {"avx2", false, 3},  {"avx2", false, 2}, {"avx2", true, 62},
        {"avx512", true, 30}, {"avx512", false, 30}, {"x87", true, 30},
    };
    ref::setup_search(1000000000000ull, 1201, 9999, 100, 2000, 1);
    for (const select_case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.kernel ? c.kernel : "(unset)") << " hide " << c.hide_avx512
                                        << " nstep " << c.nstep);
        if (c.kernel)
            setenv("SIEVE_KERNEL", c.kernel, 1);
        else
            unsetenv("SIEVE_KERNEL");
        if (c.hide_avx512)
            setenv("SIEVE_TEST_HIDE_AVX512", "1", 1);
        else
            unsetenv("SIEVE_TEST_HIDE_AVX512");
        kp.nstep = c.nstep;
        const char* fails;
        const walk_kernel* want = expected_walk(c, cpu, &fails);
        if (fails) {
            kernel_plan plan;
            EXPECT_EXIT(plan_kernels(plan, kp, device_options{}), testing::ExitedWithCode(1), fails);
            continue;
        }
        kernel_plan plan;
        plan.walk = &avx2_walk;  // must be overwritten
        testing::internal::CaptureStderr();
        plan_kernels(plan, kp, device_options{});
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(plan.walk, want);
        EXPECT_EQ(plan.proth_group, want ? proth_group : nullptr);
        EXPECT_EQ(plan.twin_group, want ? twin_group : nullptr);
        // Without a vector walk: x87 when forced (by name, or a vector
        // walk outside its nstep range), else auto's portable kernels.
        const bool x87 = c.kernel && std::string(c.kernel) != "auto";
        const std::string line = std::string("Using ") + (want ? want->name : x87 ? "x87" : "portable") + " kernel";
        EXPECT_EQ(said.rfind(line, 0), 0u) << said;
        if (!want) {
            EXPECT_EQ(plan.proth_batch, x87 ? proth_kernel : proth_kernel_portable);
            EXPECT_EQ(plan.twin_batch, x87 ? twin_kernel : twin_kernel_portable);
        }
    }
    // The features this machine has decide which cases had teeth.
    if (cpu.avx2 && !cpu.avx512) {
        setenv("SIEVE_KERNEL", "auto", 1);
        unsetenv("SIEVE_TEST_HIDE_AVX512");
        kp.nstep = 30;
        kernel_plan plan;
        plan_kernels(plan, kp, device_options{});
        EXPECT_EQ(plan.walk, &avx2_walk);
    }
    unsetenv("SIEVE_KERNEL");
    unsetenv("SIEVE_TEST_HIDE_AVX512");
}

}  // namespace
