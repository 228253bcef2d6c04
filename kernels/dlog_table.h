// The baby-step table of the discrete-log search (dlog.h): a hash set of
// residues x < 2^62, sized per prime to at least one bucket per baby step
// and at most dlog_table_max_bits bits of buckets. Each thread owns one.
//
// A bucket is one 64-bit word of four 16-bit lanes, and x's bucket is its
// low bits. A lane holds 15 bits of a product of x with an odd constant
// (its top bits, which depend on every bit of x, small x too) with the
// lane's top bit set to mark it used (an empty lane is 0): fixed shifts,
// which cost less than shifting by the bucket bits. The table holds no
// indices: a lookup only says whether x may be a baby step, which is rare
// (a solution, or a 2^-15 chance per stored step in the bucket), and the
// caller then finds the index in its array of baby steps. So the giant
// steps touch 8 bytes per bucket: at the largest size (2^14 buckets,
// 128 KiB) the table stays in the L2 cache of a core, and at the usual
// sizes (a few thousand baby steps) in L1. A lookup compares the four
// lanes at once and branches only on a match or on a full bucket (whose
// overflow went to the next one): the branches of a probe sequence,
// unpredictable as the residues are, would cost more than the
// comparisons. Starting a prime clears the buckets in use.
#pragma once
#include <cstdint>
#include <cstring>

#include "util/xalloc.h"

constexpr int dlog_table_max_bits = 14;
constexpr uint32_t dlog_max_baby = 1u << dlog_table_max_bits;

struct dlog_table {
    uint64_t* tags = nullptr;  // per bucket: four lanes, 0 = empty
    uint32_t mask = 0;
    int bits = 0;
    ~dlog_table() { free(tags); }
};

namespace dlog_lanes {
constexpr uint64_t ones = 0x0001000100010001ull;
constexpr uint64_t tops = 0x8000800080008000ull;
}  // namespace dlog_lanes

// Starts a new prime with room for baby baby steps (1 .. dlog_max_baby).
inline void dlog_table_start(dlog_table& t, uint32_t baby) {
    if (!t.tags)
        t.tags = static_cast<uint64_t*>(
            xmalloc(sizeof(uint64_t) << dlog_table_max_bits, "a worker's discrete-log table"));
    int bits = 3;
    while (bits < dlog_table_max_bits && (1u << bits) < baby) bits++;
    t.bits = bits;
    t.mask = (1u << bits) - 1;
    memset(t.tags, 0, sizeof(uint64_t) << bits);
}

// The lane value of x, with the used bit: the top bits of the 32-bit fold
// of x times a 32-bit odd constant (a product vector units have).
constexpr uint64_t dlog_lane_factor = 0x9e3779b1u;
inline uint64_t dlog_table_lane(uint64_t x) {
    return ((static_cast<uint32_t>(x ^ (x >> 32)) * dlog_lane_factor) >> 49) | 0x8000;
}

// The key of residue x: x itself, or for the twin form (which looks for
// +-x at once) x or p - x, whichever is smaller.
inline uint64_t dlog_table_key(uint64_t x, uint64_t p, bool twin) { return twin && p - x < x ? p - x : x; }

// Stores lane value lane in the first bucket from b with an empty lane.
inline void dlog_table_put(dlog_table& t, uint32_t b, uint64_t lane) {
    uint64_t empty;
    while ((empty = ~t.tags[b] & dlog_lanes::tops) == 0) b = (b + 1) & t.mask;
    t.tags[b] |= lane << (__builtin_ctzll(empty) & ~15);
}

inline void dlog_table_insert(dlog_table& t, uint64_t x) {
    dlog_table_put(t, static_cast<uint32_t>(x) & t.mask, dlog_table_lane(x));
}

// Whether x may be in the table: false when it is not; true when it is,
// and rarely when only its bits match.
inline bool dlog_table_maybe(const dlog_table& t, uint64_t x) {
    const uint64_t* tags = t.tags;
    const uint32_t mask = t.mask;
    const uint64_t want = dlog_table_lane(x) * dlog_lanes::ones;
    uint32_t b = static_cast<uint32_t>(x) & mask;
    for (;;) {
        const uint64_t w = tags[b];
        // A lane equal to want is 0 in v, and the lowest zero lane sets its
        // top bit here; an empty lane keeps want's top bit and cannot show.
        const uint64_t v = w ^ want;
        if (__builtin_expect(((v - dlog_lanes::ones) & ~v & dlog_lanes::tops) != 0, 0)) return true;
        if (__builtin_expect((~w & dlog_lanes::tops) != 0, 1)) return false;
        b = (b + 1) & mask;
    }
}
