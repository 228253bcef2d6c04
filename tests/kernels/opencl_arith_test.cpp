// The OpenCL walk's residue arithmetic, kernels/walk_opencl_arith.cl
// compiled here as C++ (the device runs the same text), against exact
// 128-bit arithmetic: the block step for every step of 1 to 64 bits and odd moduli of every bit length up to 2^62, the start
// residue 2^-e over the whole 32-bit exponent range, and the pre-test,
// which must pass every residue k*2^t with k below 2^kbits.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tests/kernels/ref.h"

namespace device {
// The OpenCL C types and built-ins the arithmetic uses.
using ulong = uint64_t;
using uint = uint32_t;
inline ulong mul_hi(ulong a, ulong b) { return (ulong)(((unsigned __int128)a * b) >> 64); }
inline ulong clz(ulong x) { return x ? (ulong)__builtin_clzll(x) : 64; }
#include "kernels/walk_opencl_arith.cl"
}  // namespace device

namespace {

// Odd moduli of every bit length from 2 to 62: the smallest and the
// largest of each length and a random one, primes on both sides of 2^61
// and the largest below 2^62, and a few where the low word is small or
// all ones (the 32-bit limbs' edges).
std::vector<uint64_t> moduli() {
    std::mt19937_64 rng(29);
    std::vector<uint64_t> m = {ref::prev_prime(1ull << 61), ref::next_prime(1ull << 61),
                               ref::prev_prime((1ull << 62) - 1), (1ull << 62) - 1, (1ull << 32) + 1,
                               (1ull << 33) - 1, (3ull << 60) + 1, (5ull << 59) - 1};
    for (int bits = 2; bits <= 62; bits++) {
        const uint64_t lo = 1ull << (bits - 1), hi = (lo << 1) - 1;
        m.push_back(lo + 1);
        m.push_back(hi);
        m.push_back(ref::uniform(rng, lo, hi) | 1);
    }
    return m;
}

std::vector<uint64_t> residues(std::mt19937_64& rng, uint64_t p, int random_count) {
    std::vector<uint64_t> xs = {0, 1, p - 1, p / 2, p / 2 + 1};
    if (p > 2) xs.push_back(p - 2);
    if (p > (1ull << 32)) {
        xs.push_back((1ull << 32) - 1);
        xs.push_back(1ull << 32);
        xs.push_back(p - (1ull << 32));
    }
    for (int i = 0; i < random_count; i++) xs.push_back(ref::uniform(rng, 0, p - 1));
    return xs;
}

TEST(OpenclArith, NegativeInverse) {
    for (uint64_t p : moduli()) EXPECT_EQ(device::neg_inverse(p) * p, ~0ull) << p;
}

// The block step (and the 64-bit reduction of the start), every step
// from 1 to 64 bits (the kernels take 3 to 62): exact and reduced for
// every residue below p, whether 2^r is above p or below it.
TEST(OpenclArith, BlockStepIsExact) {
    std::mt19937_64 rng(30);
    for (uint64_t p : moduli()) {
        SCOPED_TRACE(testing::Message() << "p=" << p);
        const uint64_t nq = device::neg_inverse(p);
        const std::vector<uint64_t> xs = residues(rng, p, 24);
        for (uint32_t r = 1; r <= 64; r++) {
            const uint64_t f = ref::inv_pow2(r, p);
            for (uint64_t x : xs) {
                const uint64_t want = ref::mulmod(x, f, p);
                ASSERT_EQ(device::block_step(x, p, nq, r), want) << "r=" << r << " x=" << x;
                ASSERT_EQ(device::redc64(x, p, nq, r), want) << "64-bit products, r=" << r << " x=" << x;
            }
        }
    }
}

// The one-word reduction alone at the 32-bit edge: m takes all 32 bits,
// and x + m*p has its largest low word.
TEST(OpenclArith, ReductionOfAWordAtTheEdges) {
    for (uint64_t p : std::vector<uint64_t>{(1ull << 62) - 1, ref::prev_prime((1ull << 62) - 1), (1ull << 32) + 1, 3ull}) {
        const uint64_t nq = device::neg_inverse(p);
        for (uint64_t x : std::vector<uint64_t>{p - 1, p - 2, p >> 1, (uint64_t)UINT32_MAX % p, 1ull}) {
            for (uint32_t r : {1u, 31u, 32u}) {
                EXPECT_EQ(device::redc32(x, p, (uint32_t)nq, r), ref::mulmod(x, ref::inv_pow2(r, p), p))
                    << "p=" << p << " x=" << x << " r=" << r;
            }
        }
    }
}

// The start residue for exponents of both paths (below 64, one reduction;
// from 64 on, the squarings) up to the largest 32-bit exponent.
TEST(OpenclArith, StartResidueIsExact) {
    std::mt19937_64 rng(31);
    std::vector<uint32_t> es = {UINT32_MAX, UINT32_MAX - 1, 1u << 31, (1u << 31) - 1, 1000000, 999999};
    for (uint32_t e = 0; e <= 300; e++) es.push_back(e);
    for (int b = 7; b < 32; b++) {
        es.push_back((1u << b) - 64);  // e + 64 a power of two
        es.push_back((1u << b) - 65);
        es.push_back((1u << b) + 63);
    }
    for (int i = 0; i < 40; i++) es.push_back((uint32_t)rng());
    for (uint64_t p : moduli()) {
        if (p < 3) continue;
        const uint64_t nq = device::neg_inverse(p);
        for (uint32_t e : es) ASSERT_EQ(device::inverse_power_of_two(e, p, nq), ref::inv_pow2(e, p)) << "p=" << p << " e=" << e;
    }
}

// The exact pre-test of the six-prime kernels.
bool exact_pretest(uint64_t x, uint32_t kbits) { return (x >> kbits) < (x & (0 - x)); }

// No residue of the form k*2^t with k < 2^kbits is missed, for every kbits
// and shift; k just above the limit is turned away where the 32-bit words
// hold it, and residues at random pass about as rarely as the exact test
// lets them.
TEST(OpenclArith, PretestMissesNoHit) {
    std::mt19937_64 rng(32);
    for (uint32_t kbits = 1; kbits <= 62; kbits++) {
        SCOPED_TRACE(testing::Message() << "kbits=" << kbits);
        const uint64_t kmax = (1ull << kbits) - 1;
        for (uint32_t t = 0; t + kbits <= 62; t++) {
            for (uint64_t k : std::vector<uint64_t>{1, kmax, kmax - 1, ref::uniform(rng, 1, kmax), ref::uniform(rng, 1, kmax) | 1}) {
                if (k == 0) continue;
                const uint64_t x = k << t;
                ASSERT_TRUE(exact_pretest(x, kbits) || (k & 1) == 0) << x;
                ASSERT_TRUE(device::pretest(x, kbits)) << "k=" << k << " t=" << t;
            }
            // k = 2^kbits + 1: the exact test fails; so does the device's
            // while twice the low set bit fits the low word.
            const uint64_t over = (kmax + 2) << t;
            ASSERT_FALSE(exact_pretest(over, kbits));
            if (t < 31) {
                EXPECT_FALSE(device::pretest(over, kbits)) << "t=" << t;
            }
        }
        int exact = 0, device_passed = 0;
        for (int i = 0; i < 20000; i++) {
            const uint64_t x = rng() >> 2;
            const bool e = exact_pretest(x, kbits), d = device::pretest(x, kbits);
            ASSERT_TRUE(d || !e) << x;
            exact += e;
            device_passed += d;
        }
        EXPECT_LE(device_passed, exact + 2) << "the 32-bit pre-test lets through far more than the exact one";
    }
}

}  // namespace
