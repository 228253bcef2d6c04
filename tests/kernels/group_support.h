// Helpers shared by the tests of the vector walks: random batches of
// primes, the sequence of solutions that the six-prime x87 kernels and a
// group walk hand the recording sink for the same batches, the table of walk cases every walk must
// pass with exactly the x87 sequence, and a recorder of walked residues.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include "kernels/plan.h"
#include "kernels/group.h"
#include "kernels/kernels.h"
#include "kernels/walk.h"
#include "tests/kernels/record.h"
#include "tests/kernels/ref.h"

namespace walk_tests {

// batches of six primes in [lo, hi], ascending within each six, not
// necessarily distinct across batches (the sieve never repeats a prime,
// the kernels do not care).
inline std::vector<uint64_t> random_primes(std::mt19937_64& rng, int batches, uint64_t lo, uint64_t hi) {
    std::vector<uint64_t> v;
    for (int b = 0; b < batches; b++) {
        std::vector<uint64_t> batch = ref::random_batch(rng, lo, hi);
        v.insert(v.end(), batch.begin(), batch.end());
    }
    return v;
}

// What the x87 kernels hand on for nbatch batches, the last with live
// live slots, in order.
inline std::vector<solution> x87_sequence(const std::vector<uint64_t>& primes, int nbatch, int live, bool twin) {
    recorded.clear();
    for (int b = 0; b < nbatch; b++) {
        const int l = b == nbatch - 1 ? live : 6;
        if (twin)
            twin_kernel(kp, recording_sink, primes.data() + 6 * b, l);
        else
            proth_kernel(kp, recording_sink, primes.data() + 6 * b, l);
    }
    return recorded;
}

// What the group runner hands on for the same batches with walk, its
// solution store holding capacity entries.
inline std::vector<solution> group_sequence(const walk_kernel& walk, const std::vector<uint64_t>& primes,
                                            int nbatch, int live, bool twin, int capacity = group_store_max) {
    kernel_plan plan;
    plan.walk = &walk;
    plan.group_capacity = capacity;
    recorded.clear();
    if (twin)
        twin_group(kp, recording_sink, plan, primes.data(), nbatch, live);
    else
        proth_group(kp, recording_sink, plan, primes.data(), nbatch, live);
    return recorded;
}

struct walk_case {
    const char* what;
    uint64_t plo, phi, kmin, kmax;
    uint32_t nmin, nmax;
    int rounds;
    bool solutions;  // the x87 kernels find some: the comparison has teeth
};

// Dense solutions at small nstep, steps of up to 31 bits, up to 44 and
// split ones above 44, p on both sides of 2^52 (where the AVX2 walk
// changes method; a group straddling it takes the integer one), p near
// 2^61 and 2^62, the top block alone, nmin below nstep, and long n ranges
// that give large p solutions.
const walk_case walk_cases[] = {
    {"nstep 3, solutions everywhere", 400, 1000, 1, 99, 10, 600, 3, true},
    {"nstep 8, k from 1", 30000, 40000, 1, 255, 1, 2000, 3, true},
    {"nstep 17, long n range", 1ull << 40, (1ull << 40) + 100000000, 1, 1 << 24, 1, 300000, 2, true},
    {"below 2^52, nstep 22", (1ull << 52) - 300000000, (1ull << 52) - 1, 1, 1 << 30, 1, 1000000, 2, true},
    {"across 2^52, nstep 22", (1ull << 52) - 30000000, (1ull << 52) + 30000000, 1, 1 << 30, 1, 1000000, 2, true},
    {"above 2^52, nstep 22", 1ull << 52, (1ull << 52) + 300000000, 1, 1 << 30, 1, 1000000, 2, true},
    {"p near 2^61, nstep 24", (1ull << 61) + 1, (1ull << 61) + 10000000000ull, 1, 1ull << 37, 50, 4000000, 1,
     true},
    {"p near 2^62, nstep 40", (1ull << 62) - 10000000000ull, (1ull << 62) - 1, 1, 1 << 21, 1, 100000, 1, false},
    {"p near 1e12", 1000000000000ull, 1000100000000ull, 1201, 9999, 100, 20000, 2, false},
    {"p near 1e15", 1000000000000000ull, 1000000100000000ull, 3, 100001, 1, 30000, 2, false},
    {"nstep 44, double", 1ull << 50, (1ull << 50) + 100000000, 40, 127, 1, 5000, 2, false},
    {"nstep 45, double, split", 1ull << 51, (1ull << 51) + 100000000, 40, 127, 1, 5000, 2, false},
    {"nstep 44, integer", 1ull << 56, (1ull << 56) + 100000000, 1 << 11, 1 << 12, 1, 5000, 2, false},
    {"nstep 53, integer, split", 1ull << 56, (1ull << 56) + 100000000, 1, 7, 1, 5000, 2, false},
    {"p near 2^62, nstep 61", (1ull << 62) - 10000000000ull, (1ull << 62) - 1, 1, 3, 2, 9000, 2, false},
    {"nmin below nstep", 1ull << 40, (1ull << 40) + 1000000, 1, 1000, 3, 400, 3, false},
    {"n range shorter than nstep", 1ull << 40, (1ull << 40) + 1000000, 1, 1000, 1000, 1020, 3, false},
    {"single n", 1ull << 40, (1ull << 40) + 1000000, 1, 1000, 77, 77, 1, false},
};

// Every case of walk_cases in both signs and the twin form, with random
// group sizes and live counts: the groups must hand on exactly the x87
// sequence.
inline void expect_same_sequence_as_x87(const walk_kernel& walk) {
    std::mt19937_64 rng(5);
    for (const walk_case& wc : walk_cases) {
        size_t found = 0;
        for (int form = 0; form < 3; form++) {  // Proth, Riesel, twin
            const bool twin = form == 2;
            const int sign = form == 1 ? -1 : 1;
            ref::setup_search(wc.plo, wc.kmin, wc.kmax, wc.nmin, wc.nmax, sign);
            if (kp.nstep < 3) continue;  // the small-P walks are x87 only
            for (int round = 0; round < wc.rounds; round++) {
                const int nbatch = round == 0 ? group_batches : 1 + (int)(rng() % group_batches);
                const int live = round == 0 ? 6 : 1 + (int)(rng() % 6);
                std::vector<uint64_t> p = random_primes(rng, nbatch, wc.plo, wc.phi);
                for (int i = live; i < 6; i++) p[6 * (nbatch - 1) + i] = p[6 * (nbatch - 1) + live - 1];
                SCOPED_TRACE(testing::Message() << wc.what << (twin ? " twin" : sign > 0 ? " Proth" : " Riesel")
                                                << " nstep " << kp.nstep << " batches " << nbatch
                                                << " live " << live);
                const std::vector<solution> want = x87_sequence(p, nbatch, live, twin);
                EXPECT_EQ(group_sequence(walk, p, nbatch, live, twin), want);
                found += want.size();
            }
        }
        if (wc.solutions) {
            EXPECT_GT(found, 0u) << wc.what;
        }
    }
}

// Residues the walks hand to the candidate callback: block, lane, x.
inline std::vector<uint64_t> walked;
inline void record_residue(void*, int lane, uint32_t block, uint64_t x) {
    walked.push_back(block);
    walked.push_back(lane);
    walked.push_back(x);
}

// Walks the primes p (walk_lanes of them, below 2^62) with the pre-test
// made to pass everywhere (kbits 63), so that every residue of every lane
// and block reaches the callback: each must be exact, blocks in order and
// lanes ascending within a block. lo is the smallest prime p may hold.
inline void expect_every_residue_exact(const walk_kernel& walk, const std::vector<uint64_t>& p, uint32_t nstep,
                                       bool twin, uint64_t lo, std::mt19937_64& rng) {
    walk_args a{};
    a.primes = p.data();
    a.live_mask = (1ull << walk_lanes) - 1;
    a.nstep = nstep;
    a.blocks = 40;
    a.nstart = nstep * a.blocks + (uint32_t)(rng() % 100000);
    std::tie(a.start_power, a.start_bits) = ref::start_power_for(a.nstart, lo);
    a.kbits = 63;
    a.negate = !twin;
    a.candidate = record_residue;
    SCOPED_TRACE(testing::Message() << "p " << lo << " nstep " << nstep << " twin " << twin);
    walked.clear();
    if (twin)
        walk.twin(a);
    else
        walk.proth(a);
    ASSERT_EQ(walked.size(), 3u * walk_lanes * (a.blocks + 1));
    for (size_t i = 0; i < walked.size(); i += 3) {
        const uint32_t block = (uint32_t)walked[i];
        const uint64_t q = p[walked[i + 1]];
        const uint64_t r2 = ref::inv_pow2(a.nstart - block * nstep, q);
        ASSERT_EQ(walked[i + 2], twin ? r2 : q - r2) << "block " << block << " p " << q;
        if (i >= 3) {
            ASSERT_GE(walked[i], walked[i - 3]);  // blocks in order
            if (walked[i] == walked[i - 3]) {
                ASSERT_GT(walked[i + 1], walked[i - 2]);  // lanes in order
            }
        }
    }
}

}  // namespace walk_tests
