// The baby-step table of the discrete-log search (dlog.h): a hash table
// from residues x < 2^62 to their baby-step index j, sized per prime to
// about one bucket per baby step and at most dlog_table_max_bits bits of
// buckets (512 KiB: the L2 cache of one core). Each thread owns one.
//
// A bucket holds four entries: 32 bits of x above the bucket bits, and j.
// A lookup compares all four tags at once and branches only on a match (a
// candidate index, rare) or on a full bucket (whose overflow went to the
// next one): the branches of a probe sequence, unpredictable as the
// residues are, would cost more than the comparisons. The stored bits do
// not determine x, so a hit is a candidate index only; the caller verifies
// it. Starting a prime clears the bucket counts only.
#pragma once
#include <cstdint>
#include <cstring>

#include "util/xalloc.h"

constexpr int dlog_table_max_bits = 14;
constexpr uint32_t dlog_max_baby = 1u << dlog_table_max_bits;

struct dlog_bucket {
    uint32_t tag[4];
    uint32_t j[4];
};

struct dlog_table {
    dlog_bucket* buckets = nullptr;
    uint8_t* counts = nullptr;
    uint32_t mask = 0;
    int bits = 0;
    ~dlog_table() {
        free(buckets);
        free(counts);
    }
};

// Starts a new prime with room for baby baby steps (1 .. dlog_max_baby).
inline void dlog_table_start(dlog_table& t, uint32_t baby) {
    if (!t.buckets) {
        t.buckets = static_cast<dlog_bucket*>(
            xmalloc(sizeof(dlog_bucket) << dlog_table_max_bits, "a worker's discrete-log table"));
        t.counts = static_cast<uint8_t*>(xmalloc(size_t{1} << dlog_table_max_bits, "a worker's discrete-log table"));
    }
    int bits = 3;
    while (bits < dlog_table_max_bits && (1u << bits) < baby) bits++;
    t.bits = bits;
    t.mask = (1u << bits) - 1;
    memset(t.counts, 0, size_t{1} << bits);
}

inline void dlog_table_insert(dlog_table& t, uint64_t x, uint32_t j) {
    uint32_t b = static_cast<uint32_t>(x) & t.mask;
    while (t.counts[b] == 4) b = (b + 1) & t.mask;
    const uint32_t slot = t.counts[b]++;
    t.buckets[b].tag[slot] = static_cast<uint32_t>(x >> t.bits);
    t.buckets[b].j[slot] = j;
}

// Calls hit(j) for every stored index whose bits match x.
template <typename Hit>
inline void dlog_table_find(const dlog_table& t, uint64_t x, Hit&& hit) {
    const dlog_bucket* buckets = t.buckets;
    const uint8_t* counts = t.counts;
    const uint32_t mask = t.mask;
    const uint32_t tag = static_cast<uint32_t>(x >> t.bits);
    uint32_t b = static_cast<uint32_t>(x) & mask;
    for (;;) {
        const dlog_bucket& B = buckets[b];
        const uint32_t count = counts[b];
        uint32_t match = (uint32_t)(B.tag[0] == tag) | (uint32_t)(B.tag[1] == tag) << 1 |
                         (uint32_t)(B.tag[2] == tag) << 2 | (uint32_t)(B.tag[3] == tag) << 3;
        match &= (1u << count) - 1;
        if (__builtin_expect(match != 0, 0)) {
            for (int s = 0; s < 4; s++)
                if ((match >> s) & 1) hit(B.j[s]);
        }
        if (__builtin_expect(count < 4, 1)) return;
        b = (b + 1) & mask;
    }
}
