// Residue arithmetic against exact 128-bit reference arithmetic: identities
// at the edges, full-range primes up to just below 2^62, the start power
// with and without its precomputed top bits, and the per-thread x87 mode.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "kernels/arith_x87.h"
#include "tests/kernels/ref.h"

namespace {

// Primes across the whole range, both sides of 2^61 and just below 2^62.
std::vector<uint64_t> sample_primes() {
    std::vector<uint64_t> ps = {3, 5, 7, 503, 65537, 2147483647ull, (1ull << 61) - 1,
                                ref::next_prime(1ull << 61), ref::prev_prime((1ull << 62) - 1)};
    std::mt19937_64 rng(1);
    for (int bits = 10; bits <= 62; bits += 4)
        ps.push_back(ref::next_prime(ref::uniform(rng, 1ull << (bits - 1), (1ull << bits) - 200)));
    uint64_t p = 1ull << 62;
    for (int i = 0; i < 6; i++) ps.push_back(p = ref::prev_prime(p - 2));
    return ps;
}

TEST(Arith, EdgeIdentities) {
    for (uint64_t p : sample_primes()) {
        SCOPED_TRACE(p);
        const long double inv = reciprocal(p);
        const uint64_t half = (p + 1) / 2;
        EXPECT_EQ(square_mod(p - 1, p, inv), 1u);
        EXPECT_EQ(square_mod(1, p, inv), 1u);
        EXPECT_EQ(square_mod(0, p, inv), 0u);
        EXPECT_EQ(half_mod(1, p), half);
        EXPECT_EQ(half_mod(0, p), 0u);
        EXPECT_EQ(shift_mod(half, p, ldexpl(inv, 1), 1), 1u);
        EXPECT_EQ(shift_mod(p - 1, p, ldexpl(inv, 1), 1), p - 2);
        const uint64_t nq = neg_inverse64(p);
        EXPECT_EQ(p * nq, ~0ull);  // p * (-p^-1) = -1 mod 2^64
        EXPECT_EQ(redc64(0, p, nq), 0u);
        EXPECT_EQ(redc64(1ull << 63, p, nq), half);
        EXPECT_EQ(redc64(~0ull, p, nq), ref::mulmod(~0ull % p, ref::inv_pow2(64, p), p));
    }
}

// Every product reduction is exact and lands in [0, p), including primes
// in [2^61, 2^62) where the quotient estimate can fall two short.
TEST(Arith, ReductionsExactAndBelowP) {
    std::mt19937_64 rng(2);
    for (uint64_t p : sample_primes()) {
        SCOPED_TRACE(p);
        const long double inv = reciprocal(p);
        const uint64_t nq = neg_inverse64(p);
        std::vector<uint64_t> xs = {1, 2, p - 1, p - 2, (p + 1) / 2, (p - 1) / 2};
        for (int i = 0; i < 3000; i++) xs.push_back(rng() % p);
        for (uint64_t x : xs) {
            const uint64_t sq = square_mod(x, p, inv);
            ASSERT_LT(sq, p) << "x=" << x;
            ASSERT_EQ(sq, ref::mulmod(x, x, p)) << "x=" << x;
            const uint64_t h = half_mod(x, p);
            ASSERT_LT(h, p);
            ASSERT_EQ(ref::mulmod(h, 2, p), x);
            const uint64_t t = rng();
            ASSERT_EQ(redc64(t, p, nq), ref::mulmod(t % p, ref::inv_pow2(64, p), p));
        }
        // Block steps as the kernels use them: nstep 1 to 62.
        for (uint32_t s : {1u, 2u, 3u, 7u, 20u, 31u, 32u, 33u, 47u, 55u, 61u, 62u}) {
            const long double step_inv = ldexpl(inv, (int)s);
            const uint64_t pow = ref::powmod(2, s, p);
            for (size_t i = 0; i < 600; i++) {
                const uint64_t x = xs[i];
                const uint64_t r = shift_mod(x, p, step_inv, s);
                ASSERT_LT(r, p) << "x=" << x << " nstep=" << s;
                ASSERT_EQ(r, ref::mulmod(x, pow, p)) << "x=" << x << " nstep=" << s;
            }
        }
    }
}

TEST(Arith, SquareModJustBelow2To62) {
    std::mt19937_64 rng(3);
    uint64_t p = 1ull << 62;
    for (int i = 0; i < 4; i++) {
        p = ref::prev_prime(p - 2);
        const long double inv = reciprocal(p);
        for (int j = 0; j < 50000; j++) {
            // Large x make the largest quotients, where the estimate is weakest.
            const uint64_t x = p - 1 - rng() % (p / (j % 2 ? 2 : 1 << 20));
            const uint64_t r = square_mod(x, p, inv);
            ASSERT_LT(r, p) << "p=" << p << " x=" << x;
            ASSERT_EQ(r, ref::mulmod(x, x, p));
        }
    }
}

TEST(Arith, InversePowerOfTwo) {
    const uint32_t nstarts[] = {0, 1, 2, 3, 5, 6, 31, 32, 63, 64, 65, 100, 127, 128, 1000,
                                65535, 65536, 1234567, 2147483647u, 2147483648u, 4294967295u};
    std::mt19937_64 rng(4);
    const std::pair<uint64_t, uint64_t> ranges[] = {
        {1000, 100000}, {1ull << 33, 1ull << 40}, {1ull << 60, (1ull << 61) - 1}, {1ull << 61, (1ull << 62) - 1}};
    for (auto [lo, hi] : ranges) {
        const std::vector<uint64_t> batch = ref::random_batch(rng, lo, hi);
        for (uint32_t nstart : nstarts) {
            SCOPED_TRACE(testing::Message() << "nstart=" << nstart << " p0=" << batch[0]);
            uint64_t plain[6], fast[6];
            auto [sp, bits] = ref::start_power_for(nstart, batch[0]);
            inverse_power_of_two(batch.data(), nstart, 0, nstart < 2 ? 0 : 31 - __builtin_clz(nstart), plain);
            inverse_power_of_two(batch.data(), nstart, sp, bits, fast);
            for (int i = 0; i < 6; i++) {
                const uint64_t want = ref::inv_pow2(nstart, batch[i]);
                EXPECT_EQ(plain[i], want) << "without start_power, p=" << batch[i];
                EXPECT_EQ(fast[i], want) << "with start_power " << sp << ", p=" << batch[i];
            }
            if (nstart == 1) {
                for (int i = 0; i < 6; i++) EXPECT_EQ(plain[i], (batch[i] + 1) / 2);
            }
        }
    }
}

// start_power is in use (nonzero) for large nstart and large primes: make
// sure the comparison above did exercise it.
TEST(Arith, StartPowerTakesTopSixBits) {
    auto [sp, bits] = ref::start_power_for(100, 1ull << 40);  // 100 = 0b1100100: top six 50
    EXPECT_EQ(sp, 1ull << 14);
    EXPECT_EQ(bits, 0);
    const uint64_t p = ref::next_prime(1ull << 40);
    const uint64_t batch[6] = {p, p, p, p, p, p};
    uint64_t x[6];
    inverse_power_of_two(batch, 100, sp, bits, x);
    EXPECT_EQ(x[0], ref::inv_pow2(100, p));
}

uint16_t control_word() {
    uint16_t cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return cw;
}

// Each thread sets its own mode; a fresh thread starts in the process
// default and gets exact results once it has set it.
TEST(Arith, FpuModeIsPerThread) {
    uint16_t before = 0, after = 0;
    uint64_t got = 0;
    const uint64_t p = ref::prev_prime((1ull << 62) - 1);
    std::thread t([&] {
        before = control_word();
        set_fpu_mode();
        after = control_word();
        const uint64_t batch[6] = {p, p, p, p, p, p};
        uint64_t x[6];
        inverse_power_of_two(batch, 4294967295u, 0, 31, x);
        got = x[5];
    });
    t.join();
    EXPECT_EQ(after, before | 0x0F00);
    EXPECT_EQ(after & 0xFF, before & 0xFF);  // exception masks kept
    EXPECT_EQ(got, ref::inv_pow2(4294967295u, p));
    EXPECT_EQ(control_word() & 0x0F00, 0x0F00);
}

}  // namespace
