// The baby-step table of the discrete-log search (dlog.h): an open-addressing
// hash table from residues x < 2^62 to their baby-step index j, sized per
// prime to at least twice the baby steps and at most dlog_table_max_bits
// (512 KiB of entries: the L2 cache of one core). Each thread owns one.
//
// A slot holds 32 bits of x above the index bits and the stamp of the prime
// that filled it: a stale slot of an earlier prime reads as empty, so the
// table is cleared only once every 2^14 primes. The stored bits do not
// determine x, so a hit is a candidate index only; the caller verifies it.
#pragma once
#include <cstdint>
#include <cstring>

#include "util/xalloc.h"

constexpr int dlog_table_max_bits = 16;
constexpr int dlog_j_bits = 18;                          // baby-step index bits
constexpr uint32_t dlog_max_baby = 1u << (dlog_table_max_bits - 1);

struct dlog_slot {
    uint32_t tag;
    uint32_t stamp;  // epoch << dlog_j_bits | j; epoch 0 is never used
};

struct dlog_table {
    dlog_slot* slots = nullptr;
    uint32_t mask = 0;
    int bits = 0;
    uint32_t epoch = 0;
    ~dlog_table() { free(slots); }
};

// Starts a new prime with room for baby baby steps (1 .. dlog_max_baby).
inline void dlog_table_start(dlog_table& t, uint32_t baby) {
    if (!t.slots) {
        t.slots = static_cast<dlog_slot*>(
            xmalloc(sizeof(dlog_slot) << dlog_table_max_bits, "a worker's discrete-log table"));
        memset(t.slots, 0, sizeof(dlog_slot) << dlog_table_max_bits);
        t.epoch = 0;
    }
    if (++t.epoch == (1u << (32 - dlog_j_bits))) {
        memset(t.slots, 0, sizeof(dlog_slot) << dlog_table_max_bits);
        t.epoch = 1;
    }
    int bits = 4;
    while (bits < dlog_table_max_bits && (1u << bits) < 2 * baby) bits++;
    t.bits = bits;
    t.mask = (1u << bits) - 1;
}

inline void dlog_table_insert(dlog_table& t, uint64_t x, uint32_t j) {
    const uint32_t tag = static_cast<uint32_t>(x >> t.bits);
    uint32_t i = static_cast<uint32_t>(x) & t.mask;
    while ((t.slots[i].stamp >> dlog_j_bits) == t.epoch) i = (i + 1) & t.mask;
    t.slots[i] = {tag, (t.epoch << dlog_j_bits) | j};
}

// Calls hit(j) for every stored index whose bits match x.
template <typename Hit>
inline void dlog_table_find(const dlog_table& t, uint64_t x, Hit&& hit) {
    const uint32_t tag = static_cast<uint32_t>(x >> t.bits);
    uint32_t i = static_cast<uint32_t>(x) & t.mask;
    for (;;) {
        const dlog_slot s = t.slots[i];
        if ((s.stamp >> dlog_j_bits) != t.epoch) return;
        if (s.tag == tag) hit(s.stamp & ((1u << dlog_j_bits) - 1));
        i = (i + 1) & t.mask;
    }
}
