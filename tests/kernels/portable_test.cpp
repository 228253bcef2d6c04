// The portable residue arithmetic against exact 128-bit arithmetic: the
// Shoup product by a fixed factor over the whole input range, Montgomery
// products, and the start residues 2^-nstart of both start paths, for
// moduli from the smallest up to just below 2^62.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "kernels/arith_portable.h"
#include "tests/kernels/ref.h"

namespace {

// Odd moduli across the range, the largest just below 2^62 where the
// quotient estimates have the least slack.
std::vector<uint64_t> moduli() {
    std::vector<uint64_t> m = {3, 5, 7, 503, 65537, (1ull << 32) - 5, (1ull << 32) + 15,
                               ref::prev_prime(1ull << 61), ref::next_prime(1ull << 61),
                               ref::prev_prime((1ull << 62) - 1), (1ull << 62) - 1, (1ull << 62) - 3};
    std::mt19937_64 rng(41);
    for (int bits = 10; bits <= 62; bits += 4) m.push_back(ref::uniform(rng, 1ull << (bits - 1), (1ull << bits) - 1) | 1);
    return m;
}

TEST(PortableArith, ShoupProductIsExact) {
    std::mt19937_64 rng(42);
    for (uint64_t p : moduli()) {
        SCOPED_TRACE(testing::Message() << "p=" << p);
        std::vector<uint64_t> ws = {0, 1, 2, p - 1, p / 2, ref::uniform(rng, 0, p - 1)};
        for (uint32_t s = 3; s <= 62; s += 7) ws.push_back((1ull << s) % p);  // the kernels' factors
        for (uint64_t w : ws) {
            const uint64_t wq = shoup_quotient(w, p);
            // x below p as in the kernels, and beyond: the bound holds for any 64-bit x.
            std::vector<uint64_t> xs = {0, 1, p - 1, p, ~0ull, ~0ull - 1, 1ull << 63};
            for (int i = 0; i < 200; i++) xs.push_back(i & 1 ? rng() : ref::uniform(rng, 0, p - 1));
            for (uint64_t x : xs) {
                const uint64_t want = (uint64_t)((ref::u128)x * w % p);
                ASSERT_EQ(shoup_mul(x, w, wq, p), want) << "x=" << x << " w=" << w;
            }
        }
    }
}

TEST(PortableArith, MontgomeryProductIsExact) {
    std::mt19937_64 rng(43);
    for (uint64_t p : moduli()) {
        const uint64_t nq = neg_inverse64(p);
        ASSERT_EQ(nq * p, ~0ull) << p;  // -p^-1 mod 2^64
        const uint64_t r_inv = ref::powmod((p + 1) / 2, 64, p);  // 2^-64 mod p
        std::vector<uint64_t> xs = {0, 1, p - 1, p - 2, p / 2};
        for (int i = 0; i < 300; i++) xs.push_back(ref::uniform(rng, 0, p - 1));
        for (size_t i = 0; i < xs.size(); i++) {
            const uint64_t a = xs[i], b = xs[xs.size() - 1 - i];
            const uint64_t want = ref::mulmod(ref::mulmod(a, b, p), r_inv, p);
            ASSERT_EQ(mont_mul(a, b, p, nq), want) << "p=" << p << " a=" << a << " b=" << b;
        }
    }
}

// Every start path (halvings of 1 for nstart up to 16, every bit of
// nstart, or the top six bits from start_power), against 2^-nstart
// computed exactly, with six different
// primes of one size in lockstep.
TEST(PortableArith, InversePowerOfTwo) {
    std::mt19937_64 rng(44);
    const std::pair<uint64_t, uint64_t> ranges[] = {
        {11, 200}, {1000, 5000}, {1ull << 31, 1ull << 32}, {1ull << 44, 1ull << 45},
        {1ull << 61, (1ull << 62) - 1}, {(1ull << 62) - (1ull << 20), (1ull << 62) - 1}};
    std::vector<uint32_t> nstarts = {0, 1, 2, 3, 15, 16, 17, 31, 32, 63, 64, 65, 100, 1000, 65535, 2000000,
                                     (1u << 31) - 1, 1u << 31, 4294967295u};
    for (int i = 0; i < 20; i++) nstarts.push_back((uint32_t)rng());
    for (auto [lo, hi] : ranges) {
        const auto batch = ref::random_batch(rng, lo, hi);
        for (uint32_t nstart : nstarts) {
            for (uint64_t pmin : {lo, uint64_t{1} << 62}) {
                // pmin = 2^62 keeps the start power for every nstart whose
                // top bits allow it; pmin = lo drops it when it reaches p.
                const auto [sp, bits] = ref::start_power_for(nstart, pmin);
                uint64_t x[6];
                inverse_power_of_two_portable(batch.data(), nstart, sp, bits, x);
                for (int i = 0; i < 6; i++)
                    ASSERT_EQ(x[i], ref::inv_pow2(nstart, batch[i]))
                        << "p=" << batch[i] << " nstart=" << nstart << " start_power=" << sp;
            }
        }
    }
}

}  // namespace
