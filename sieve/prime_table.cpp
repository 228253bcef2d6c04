// The table of sieving primes: every odd prime below its limit, built
// from a small bitmap when it is made and extended by sieving the missing
// range twice (count, then collect) so that it is resized once.
#include "sieve/prime_table.h"

#include <bit>
#include <cmath>
#include <cstdlib>

#include "sieve/sieve.h"
#include "util/xalloc.h"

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

void build_initial_table(prime_table& table) {
    uint64_t bitmap[initial_bits / 64];
    for (uint64_t& w : bitmap) w = ~0ull;
    for (uint32_t q : seed_primes)
        for (uint32_t i = (3 * q - 3) / 2; i < initial_bits; i += q) bitmap[i / 64] &= ~(1ull << (i % 64));
    table.primes = static_cast<uint32_t*>(xmalloc((initial_count + 1) * sizeof(uint32_t)));
    uint32_t n = 0;
    for (uint32_t w = 0; w < initial_bits / 64; ++w)
        for (uint64_t bits = bitmap[w]; bits; bits &= bits - 1)
            table.primes[n++] = 3 + 2 * (64 * w + std::countr_zero(bits));
    table.primes[n] = end_mark;
    table.count = n;
    table.limit = initial_limit;
}

// Sieves [start, end) with the table primes up to bound, segment by
// segment, and hands each segment to visit(segment start, words, word
// count).
template <class Visit>
void sieve_range(const prime_table& table, uint64_t start, uint64_t end, uint32_t bound, uint64_t* buffer,
                 Visit visit) {
    segment_sieve* sieve = segment_sieve_create(table, start, end, bound);
    uint64_t segment_start;
    while (uint32_t words = segment_sieve_next(sieve, &segment_start, buffer, extension_words))
        visit(segment_start, buffer, words);
    segment_sieve_destroy(sieve);
}

}  // namespace

prime_table prime_table_make(uint32_t qmax) {
    prime_table table;
    prime_table_extend(table, qmax);
    return table;
}

void prime_table_extend(prime_table& table, uint32_t qmax) {
    if (!table.primes) build_initial_table(table);
    // qmax rounded up to even; the table never reaches past 2^31, so that
    // every entry and every offset plus one entry fits 32 bits.
    uint64_t q = (static_cast<uint64_t>(qmax) + 1) & ~1ull;
    if (q > max_limit) q = max_limit;
    if (table.limit >= q) return;

    const uint64_t start = table.limit > 1 ? (table.limit | 1) : 3;
    const uint64_t end = q | 1;
    const uint32_t bound = static_cast<uint32_t>(std::sqrt(static_cast<double>(end)));
    uint64_t* buffer = static_cast<uint64_t*>(xmalloc(extension_words * sizeof(uint64_t)));

    uint64_t found = 0;
    sieve_range(table, start, end, bound, buffer, [&](uint64_t, const uint64_t* words, uint32_t n) {
        for (uint32_t w = 0; w < n; ++w) found += std::popcount(words[w]);
    });

    table.primes = static_cast<uint32_t*>(
        xrealloc(table.primes, (table.count + found + 1) * sizeof(uint32_t), "the table of sieving primes"));
    // The segment sieve reads only the entries below table.count (its
    // copy is taken before the count grows), so the new primes can be
    // appended while it sieves.
    uint32_t* out = table.primes + table.count;
    sieve_range(table, start, end, bound, buffer, [&](uint64_t base, const uint64_t* words, uint32_t n) {
        for (uint32_t w = 0; w < n; ++w)
            for (uint64_t bits = words[w]; bits; bits &= bits - 1)
                *out++ = static_cast<uint32_t>(base + 2 * (64 * w + std::countr_zero(bits)));
    });
    free(buffer);

    *out = end_mark;
    table.count += static_cast<uint32_t>(found);
    table.limit = static_cast<uint32_t>(q);
}

void prime_table_free(prime_table& table) {
    free(table.primes);
    table = prime_table{};
}
