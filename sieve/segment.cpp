// The segment sieve: a sieve of Eratosthenes over the odd numbers of a
// range, one caller-supplied segment per call. Every segment is sieved from
// its start alone by the pattern primes 3 .. 61 (shifted word masks) and
// the small primes, those below the segment's bit count (one division each
// per segment, then one bit per multiple); the larger primes come from a
// bucket store that carries each one's next multiple from segment to
// segment. A prime takes part once its square falls below the end of a
// segment.
#include <algorithm>
#include <bit>
#include <cstdlib>

#include "sieve/buckets.h"
#include "sieve/sieve.h"
#include "util/xalloc.h"

namespace {

constexpr uint32_t pattern_prime[segment_pattern_primes] = {3,  5,  7,  11, 13, 17, 19, 23, 29,
                                                            31, 37, 41, 43, 47, 53, 59, 61};
// The first pass writes words with the primes 3 .. 31, the second clears
// the multiples of 37 .. 61 in them.
constexpr uint32_t first_pass_primes = 10;
constexpr uint32_t max_segment_words = 1u << 25;
// Tiles of a segment that fit the level-1 data cache. The primes below
// tile_prime_limit hit a tile often enough (16 odd multiples or more) to
// be sieved tile by tile; a larger one would cost more in its per-tile
// set-up and loop exits than its hits gain from the level-1 cache, and is
// sieved over the whole segment (in the level-2 cache) at once. 1900
// primes lie below the limit.
constexpr uint32_t tile_words = 4096;
constexpr uint32_t tile_prime_limit = 16384;
constexpr uint32_t tile_primes_max = 2048;

// Bit i of mask[k] is set when pattern_prime[k] divides i (i = 0 .. 63).
struct pattern_tables {
    uint64_t mask[segment_pattern_primes];
    uint32_t back[segment_pattern_primes];  // 64 mod q: how far a pattern moves per word
};

constexpr pattern_tables make_pattern_tables() {
    pattern_tables t{};
    for (uint32_t k = 0; k < segment_pattern_primes; ++k) {
        const uint32_t q = pattern_prime[k];
        for (uint32_t i = 0; i < 64; i += q) t.mask[k] |= 1ull << i;
        t.back[k] = 64 % q;
    }
    return t;
}

constexpr pattern_tables pattern = make_pattern_tables();
static_assert(pattern.mask[0] == 0x9249249249249249ull);
static_assert(pattern.mask[16] == 0x2000000000000001ull);

// Bit index, relative to the odd number s, of the first odd multiple of q
// at or after s that is to be cleared: never q itself, so a sieving prime
// inside the range survives.
uint32_t start_offset(uint32_t q, uint64_t s) {
    const uint32_t r = static_cast<uint32_t>(s % q);
    uint32_t o = 0;
    if (r != 0) {
        const uint32_t d = q - r;
        o = (d % 2 == 0) ? d / 2 : static_cast<uint32_t>((static_cast<uint64_t>(d) + q) / 2);
    }
    if (s <= q) o += q;
    return o;
}

// Bit index, relative to the odd number s, of the first odd multiple of q
// that a sieve starting at s clears: q^2 when that lies at or after s (the
// smaller multiples have a smaller prime factor), else the first odd
// multiple at or after s.
inline uint64_t first_clear(uint32_t q, uint64_t s) {
    const uint64_t sq = static_cast<uint64_t>(q) * q;
    return sq >= s ? (sq - s) / 2 : start_offset(q, s);
}

// Word 0 of a segment: on the first segment of a range a pattern offset
// may lie anywhere below 2q, past bit 63 for q >= 37, so it is handled
// apart from the loops below, which need offsets below q.
uint64_t first_word(uint32_t* offset) {
    uint64_t m = 0;
    for (uint32_t k = 0; k < segment_pattern_primes; ++k) {
        const uint32_t q = pattern_prime[k];
        uint32_t o = offset[k];
        if (o < 64) m |= pattern.mask[k] << o;
        if (o >= q) o -= q;
        offset[k] = o >= pattern.back[k] ? o - pattern.back[k] : o + q - pattern.back[k];
    }
    return ~m;
}

// Words from..words-1 with the pattern primes [First, First + Count):
// Write stores the complement of the patterns, otherwise they are cleared
// from the words already there. Offsets are below q on entry.
//
// With o < q, the pattern M_q << o is periodic within the word (bit i is
// set exactly when i = o mod q), so the next word's pattern, offset
// (o - 64 mod q) mod q, is the same word shifted: right by 64 mod q, with
// the bits shifted in from the left supplied by a left shift of
// q - 64 mod q. Two constant shifts per prime and word; the offset is the
// lowest set bit of the pattern at the end.
template <uint32_t First, uint32_t Count, bool Write>
void pattern_pass(uint32_t* offset, uint64_t* buffer, uint32_t from, uint32_t words) {
    uint64_t m[Count];
    for (uint32_t k = 0; k < Count; ++k) m[k] = pattern.mask[First + k] << offset[First + k];
    for (uint32_t w = from; w < words; ++w) {
        uint64_t cleared = 0;
#pragma GCC unroll 16
        for (uint32_t k = 0; k < Count; ++k) {
            const uint32_t back = pattern.back[First + k];
            cleared |= m[k];
            m[k] = (m[k] >> back) | (m[k] << (pattern_prime[First + k] - back));
        }
        if constexpr (Write)
            buffer[w] = ~cleared;
        else
            buffer[w] &= ~cleared;
    }
    for (uint32_t k = 0; k < Count; ++k) offset[First + k] = static_cast<uint32_t>(std::countr_zero(m[k]));
}

inline void clear_bit(uint64_t* buffer, uint32_t o) { buffer[o / 64] &= ~(1ull << (o % 64)); }

// Clears the odd multiples of q from bit o on below bits; returns the
// offset of the next one relative to the next segment. o + q stays within
// 32 bits since bits <= 2^31 and q < 2^31.
inline uint32_t clear_multiples(uint64_t* buffer, uint32_t q, uint32_t o, uint32_t bits) {
    if (q < bits / 4) {
        // Four multiples per step while they all fit (3q < bits here).
        for (const uint32_t stop = bits - 3 * q; o < stop; o += 4 * q) {
            clear_bit(buffer, o);
            clear_bit(buffer, o + q);
            clear_bit(buffer, o + 2 * q);
            clear_bit(buffer, o + 3 * q);
        }
    }
    for (; o < bits; o += q) clear_bit(buffer, o);
    return o - bits;
}


}  // namespace

uint64_t sieve_first_clear(uint32_t q, uint64_t s) { return first_clear(q, s); }

uint32_t segment_prime_count(const prime_table& table, uint32_t bound) {
    const uint32_t b = std::max<uint32_t>(bound, 61);
    return static_cast<uint32_t>(std::upper_bound(table.primes, table.primes + table.count, b) - table.primes);
}

uint32_t sieve_small_limit(uint32_t bound, uint32_t segment_bits) {
    uint32_t b = std::max<uint32_t>(bound, 61);
    const uint32_t limit = std::min<uint32_t>(segment_bits, 64 * tile_words);
    if (b > limit) b = std::max<uint32_t>(limit, 61);
    return b;
}

size_t sieve_scratch_bytes(uint32_t small_count) {
    const uint32_t n = small_count > segment_pattern_primes ? small_count - segment_pattern_primes : 0;
    return 3 * sizeof(uint32_t) * std::max<uint32_t>(std::min(n, tile_primes_max), 1);
}

void sieve_segment_small(const prime_table& table, uint64_t s, uint32_t bits, uint64_t* buffer, uint32_t small_count,
                         uint32_t* scratch) {
    const uint32_t words = (bits + 63) / 64;
    const uint64_t e = s + 2ull * bits;
    uint32_t offset[segment_pattern_primes];
    for (uint32_t k = 0; k < segment_pattern_primes; ++k) offset[k] = start_offset(pattern_prime[k], s);
    const uint32_t* primes = table.primes;

    // The primes that hit every tile are sieved tile by tile together with
    // the patterns, while the tile is in the level-1 cache; their offsets
    // (bit indexes within the segment) carry from tile to tile.
    //
    // Multiples m*q with 3 | m are cleared by the pattern already, so only
    // m = 1, 5 mod 6 are visited: the steps alternate between 2q bits (from
    // m = 1 mod 6 to m + 4) and q bits (from m = 5 mod 6 to m + 2). Each
    // prime keeps its offset and its next step.
    struct tile_prime {
        uint32_t offset, step, other;
    };
    // The caller's scratch (sieve_scratch_bytes) holds them.
    tile_prime* tile = reinterpret_cast<tile_prime*>(scratch);
    const uint32_t tile_limit = static_cast<uint32_t>(sieve_scratch_bytes(small_count) / sizeof(tile_prime));
    uint32_t tiled = segment_pattern_primes;
    for (; tiled < small_count && tiled - segment_pattern_primes < tile_limit; ++tiled) {
        const uint32_t q = primes[tiled];
        const uint64_t sq = static_cast<uint64_t>(q) * q;
        if (q >= tile_prime_limit || sq >= e) break;
        uint32_t o = static_cast<uint32_t>(first_clear(q, s));
        // m = (s + 2o) / q is odd; its residue mod 3 from (s + 2o) mod 3q.
        uint32_t m3 = static_cast<uint32_t>(((s + 2ull * o) % (3ull * q)) / q);
        if (m3 == 0) {
            o += q;  // m + 2 = 2 mod 3
            m3 = 2;
        }
        tile_prime& t = tile[tiled - segment_pattern_primes];
        t.offset = o;
        t.step = m3 == 1 ? 2 * q : q;
        t.other = m3 == 1 ? q : 2 * q;
    }
    buffer[0] = first_word(offset);
    for (uint32_t from = 0; from < words; from += tile_words) {
        const uint32_t to = std::min(words, from + tile_words);
        pattern_pass<0, first_pass_primes, true>(offset, buffer, std::max(from, 1u), to);
        pattern_pass<first_pass_primes, segment_pattern_primes - first_pass_primes, false>(
            offset, buffer, std::max(from, 1u), to);
        const uint32_t stop = std::min(bits, 64 * to);
        for (uint32_t i = 0; i < tiled - segment_pattern_primes; ++i) {
            tile_prime& t = tile[i];
            uint32_t o = t.offset, a = t.step, b = t.other;
            // Two steps per round while both multiples lie in the tile.
            const uint32_t both = a + b;
            if (stop > both) {
                for (const uint32_t last = stop - both; o < last; o += both) {
                    clear_bit(buffer, o);
                    clear_bit(buffer, o + a);
                }
            }
            if (o < stop) {
                clear_bit(buffer, o);
                o += a;
                std::swap(a, b);
                if (o < stop) {
                    clear_bit(buffer, o);
                    o += a;
                    std::swap(a, b);
                }
            }
            t.offset = o;
            t.step = a;
            t.other = b;
        }
    }

    // The larger small primes over the whole segment at once.
    for (uint32_t i = tiled; i < small_count; ++i) {
        const uint32_t q = primes[i];
        const uint64_t sq = static_cast<uint64_t>(q) * q;
        if (sq >= e) break;
        // From q^2 when it lies in the segment, else from the first odd
        // multiple; m = 1, 5 mod 6 only, as in the tiles: the steps
        // alternate between 2q and q bits.
        uint32_t o = static_cast<uint32_t>(first_clear(q, s));
        uint32_t m3 = static_cast<uint32_t>(((s + 2ull * o) % (3ull * q)) / q);
        if (m3 == 0) {
            o += q;
            m3 = 2;
        }
        // o + 3q < 2^31 + 2^20: within 32 bits.
        const uint32_t a = m3 == 1 ? 2 * q : q, both = 3 * q;
        if (bits > both)
            for (const uint32_t last = bits - both; o < last; o += both) {
                clear_bit(buffer, o);
                clear_bit(buffer, o + a);
            }
        if (o < bits) {
            clear_bit(buffer, o);
            if (o + a < bits) clear_bit(buffer, o + a);
        }
    }
    if (bits % 64 != 0) buffer[words - 1] &= (1ull << (bits % 64)) - 1;
}

segment_sieve* segment_sieve_create(const prime_table& table, uint64_t start, uint64_t end, uint32_t bound) {
    segment_sieve* sieve = static_cast<segment_sieve*>(xmalloc(sizeof(segment_sieve)));
    sieve->table = table;
    sieve->pos = start > 1 ? (start | 1) : 3;
    sieve->end = end;
    sieve->bound = std::max<uint32_t>(bound, 61);
    sieve->small_count = 0;
    sieve->segment_bits = 0;
    sieve->bucket_base = sieve->pos;
    sieve->buckets = nullptr;
    sieve->scratch = nullptr;
    sieve->starting = nullptr;
    sieve->starting_count = sieve->starting_capacity = 0;
    return sieve;
}

void segment_sieve_destroy(segment_sieve* sieve) {
    if (sieve->buckets) buckets_destroy(sieve->buckets);
    free(sieve->scratch);
    free(sieve->starting);
    free(sieve);
}

uint32_t segment_sieve_next(segment_sieve* sieve, uint64_t* segment_start_out, uint64_t* buffer,
                            uint32_t max_words) {
    // A segment of 2^31 bits at most keeps every offset within 32 bits.
    if (max_words > max_segment_words) max_words = max_segment_words;
    const uint64_t s = sieve->pos;
    *segment_start_out = s;
    if (s >= sieve->end) return 0;  // exhausted, or an empty range

    uint32_t bits;
    if (sieve->end - s < 128ull * max_words)
        bits = static_cast<uint32_t>((sieve->end - s) / 2);
    else
        bits = 64 * max_words;
    sieve->pos = s + 2ull * bits;

    // The buckets are laid out for one segment size: a caller that changes
    // it gets a store laid out afresh from here.
    if (!sieve->buckets || sieve->segment_bits != 64 * max_words) {
        if (sieve->buckets) buckets_destroy(sieve->buckets);
        sieve->segment_bits = 64 * max_words;
        sieve->bucket_base = s;
        uint32_t small = sieve_small_limit(sieve->bound, sieve->segment_bits);
        if (sieve->table.limit > 0 && small >= sieve->table.limit) small = sieve->table.limit - 1;
        sieve->small_count = segment_prime_count(sieve->table, small);
        free(sieve->scratch);
        sieve->scratch = static_cast<uint32_t*>(xmalloc(sieve_scratch_bytes(sieve->small_count)));
        sieve->buckets = buckets_create(sieve->table, s, sieve->end, sieve->segment_bits, small, sieve->bound);
    }
    const uint64_t segment = (s - sieve->bucket_base) / (2ull * sieve->segment_bits);
    buckets_take_starting(sieve->buckets, segment, &sieve->starting, &sieve->starting_count,
                          &sieve->starting_capacity);
    sieve_segment_small(sieve->table, s, bits, buffer, sieve->small_count, sieve->scratch);
    buckets_sieve_segment(sieve->buckets, segment, buffer, bits, sieve->starting, sieve->starting_count);
    return (bits + 63) / 64;
}
