// The medium primes of sieve/medium.h, carried from segment to segment of
// each track with one subtraction per prime instead of a division.
#include "sieve/medium.h"

#include <algorithm>
#include <cstdlib>

#include "sieve/sieve.h"
#include "util/xalloc.h"

namespace {

// Hits gathered before they are cleared (on the stack).
constexpr uint32_t hit_batch = 256;

}  // namespace

medium_store* medium_create(const prime_table& table, uint64_t base, uint32_t segment_bits, uint32_t tracks,
                            uint32_t lo, uint32_t hi) {
    medium_store* s = static_cast<medium_store*>(xmalloc(sizeof(medium_store)));
    s->base = base;
    s->tracks = tracks;
    s->segment_bits = segment_bits;
    const uint32_t* from = std::upper_bound(table.primes, table.primes + table.count, lo);
    const uint32_t* to = std::upper_bound(table.primes, table.primes + table.count, hi);
    s->count = hi > lo && to > from ? static_cast<uint32_t>(to - from) : 0;
    const size_t n = std::max<uint32_t>(s->count, 1);
    s->prime = static_cast<uint32_t*>(xmalloc(n * sizeof(uint32_t), "the sieve's medium primes"));
    s->skip = static_cast<uint32_t*>(xmalloc(n * sizeof(uint32_t), "the sieve's medium primes"));
    s->offset = static_cast<uint32_t*>(xmalloc(n * tracks * sizeof(uint32_t), "the sieve's medium prime offsets"));
    s->started = static_cast<uint32_t*>(xmalloc(tracks * sizeof(uint32_t)));
    std::fill(s->started, s->started + tracks, 0);
    const uint64_t step = static_cast<uint64_t>(tracks - 1) * segment_bits;
    s->long_from = static_cast<uint32_t>(std::lower_bound(from, from + s->count, segment_bits) - from);
    for (uint32_t i = 0; i < s->count; ++i) {
        s->prime[i] = from[i];
        s->skip[i] = static_cast<uint32_t>(step % from[i]);
    }
    return s;
}

void medium_destroy(medium_store* s) {
    free(s->prime);
    free(s->skip);
    free(s->offset);
    free(s->started);
    free(s);
}

void medium_sieve_segment(medium_store* s, uint64_t segment, uint64_t* buffer, uint32_t bits) {
    const uint32_t track = static_cast<uint32_t>(segment % s->tracks);
    uint32_t* offset = s->offset + static_cast<size_t>(track) * s->count;
    const uint32_t* prime = s->prime;
    const uint32_t* skip = s->skip;
    const uint32_t full = s->segment_bits;
    // After a prime's last multiple in this segment, o - full is its offset
    // from the next segment (below q); moving on by the other tracks' L - 1
    // segments is a step back of skip modulo q.
    auto clear_and_step = [&](uint32_t i, uint32_t o) {
        const uint32_t q = prime[i];
        while (o < bits) {
            buffer[o / 64] &= ~(1ull << (o % 64));
            o += q;
        }
        o -= full;
        offset[i] = o >= skip[i] ? o - skip[i] : o + q - skip[i];
    };
    const uint32_t started = s->started[track];
    uint32_t i = 0;
    for (const uint32_t shorter = std::min(started, s->long_from); i < shorter; ++i) clear_and_step(i, offset[i]);
    // A prime at least a segment long hits the segment once or not at all,
    // at a word that is rarely in the cache. The hits of a batch of primes
    // are gathered without a branch, then cleared together, so that the
    // misses overlap and no mispredicted branch waits on them.
    while (i < started) {
        uint32_t hit[hit_batch];
        uint32_t n = 0;
        for (const uint32_t batch_end = std::min(started, i + hit_batch); i < batch_end; ++i) {
            const uint32_t q = prime[i];
            uint32_t o = offset[i];
            hit[n] = o;
            const bool hits = o < bits;
            n += hits;
            // q >= full, so o + q - full >= 0 after a hit; without one,
            // o >= full but in the range's last segment, whose state is
            // never used again.
            o = o + (hits ? q : 0) - full;
            offset[i] = o >= skip[i] ? o - skip[i] : o + q - skip[i];
        }
        for (uint32_t k = 0; k < n; ++k) buffer[hit[k] / 64] &= ~(1ull << (hit[k] % 64));
    }

    // Start the primes whose square now lies below the segment end.
    const uint64_t start = s->base + 2 * segment * full;
    const uint64_t end = start + 2ull * bits;
    for (; i < s->count; ++i) {
        const uint32_t q = prime[i];
        const uint64_t sq = static_cast<uint64_t>(q) * q;
        if (sq >= end) break;
        clear_and_step(i, static_cast<uint32_t>(sieve_first_clear(q, start)));
    }
    s->started[track] = i;
}

uint64_t medium_bytes(const medium_store* s) {
    return sizeof(medium_store) + static_cast<uint64_t>(s->count) * (8 + 4ull * s->tracks) + 4ull * s->tracks;
}
