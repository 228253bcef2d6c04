// The table of sieving primes: every odd prime below sieve_prime_limit,
// built from a small bitmap at the first call and extended by sieving the
// missing range twice (count, then collect) so that it is resized once.
#include <bit>
#include <cmath>
#include <cstdlib>

#include "sieve/sieve.h"
#include "util/xalloc.h"

uint32_t* sieve_primes = nullptr;
uint32_t sieve_prime_count = 0;
uint32_t sieve_prime_limit = 0;

namespace {

constexpr uint32_t end_mark = 0xFFFFFFFFu;

// The odd primes below 223: enough to sieve the initial table.
constexpr uint8_t seed_primes[46] = {
    3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,  41,  43,  47,  53,  59,
    61,  67,  71,  73,  79,  83,  89,  97,  101, 103, 107, 109, 113, 127, 131, 137,
    139, 149, 151, 157, 163, 167, 173, 179, 181, 191, 193, 197, 199, 211};

// Bit i stands for 3 + 2i: 3 .. 46337.
constexpr uint32_t initial_bits = 23168;
constexpr uint32_t initial_count = 4791;
constexpr uint32_t initial_limit = 46348;
constexpr uint32_t extension_words = 2048;
constexpr uint64_t max_limit = 1ull << 31;

void build_initial_table() {
    uint64_t bitmap[initial_bits / 64];
    for (uint64_t& w : bitmap) w = ~0ull;
    for (uint32_t q : seed_primes)
        for (uint32_t i = (3 * q - 3) / 2; i < initial_bits; i += q) bitmap[i / 64] &= ~(1ull << (i % 64));
    sieve_primes = static_cast<uint32_t*>(xmalloc((initial_count + 1) * sizeof(uint32_t)));
    uint32_t n = 0;
    for (uint32_t w = 0; w < initial_bits / 64; ++w)
        for (uint64_t bits = bitmap[w]; bits; bits &= bits - 1)
            sieve_primes[n++] = 3 + 2 * (64 * w + std::countr_zero(bits));
    sieve_primes[n] = end_mark;
    sieve_prime_count = n;
    sieve_prime_limit = initial_limit;
}

// Sieves [start, end) with the table primes up to bound, segment by
// segment, and hands each segment to visit(segment start, words, word
// count).
template <class Visit>
void sieve_range(uint64_t start, uint64_t end, uint32_t bound, uint64_t* buffer, Visit visit) {
    segment_sieve* sieve = segment_sieve_create(start, end, bound);
    uint64_t segment_start;
    while (uint32_t words = segment_sieve_next(sieve, &segment_start, buffer, extension_words))
        visit(segment_start, buffer, words);
    segment_sieve_destroy(sieve);
}

}  // namespace

void sieve_primes_init(uint32_t qmax) {
    if (!sieve_primes) build_initial_table();
    // qmax rounded up to even; the table never reaches past 2^31, so that
    // every entry and every offset plus one entry fits 32 bits.
    uint64_t q = (static_cast<uint64_t>(qmax) + 1) & ~1ull;
    if (q > max_limit) q = max_limit;
    if (sieve_prime_limit >= q) return;

    const uint64_t start = sieve_prime_limit > 1 ? (sieve_prime_limit | 1) : 3;
    const uint64_t end = q | 1;
    const uint32_t bound = static_cast<uint32_t>(std::sqrt(static_cast<double>(end)));
    uint64_t* buffer = static_cast<uint64_t*>(xmalloc(extension_words * sizeof(uint64_t)));

    uint64_t found = 0;
    sieve_range(start, end, bound, buffer, [&](uint64_t, const uint64_t* words, uint32_t n) {
        for (uint32_t w = 0; w < n; ++w) found += std::popcount(words[w]);
    });

    sieve_primes = static_cast<uint32_t*>(
        xrealloc(sieve_primes, (sieve_prime_count + found + 1) * sizeof(uint32_t), "the table of sieving primes"));
    // The segment sieve reads only the entries below sieve_prime_count, so
    // the new primes can be appended while it sieves.
    uint32_t* out = sieve_primes + sieve_prime_count;
    sieve_range(start, end, bound, buffer, [&](uint64_t base, const uint64_t* words, uint32_t n) {
        for (uint32_t w = 0; w < n; ++w)
            for (uint64_t bits = words[w]; bits; bits &= bits - 1)
                *out++ = static_cast<uint32_t>(base + 2 * (64 * w + std::countr_zero(bits)));
    });
    free(buffer);

    *out = end_mark;
    sieve_prime_count += static_cast<uint32_t>(found);
    sieve_prime_limit = static_cast<uint32_t>(q);
}

void sieve_primes_fini() {
    free(sieve_primes);
    sieve_primes = nullptr;
    sieve_prime_count = 0;
    sieve_prime_limit = 0;
}
