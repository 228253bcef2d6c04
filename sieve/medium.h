// Medium sieving primes: above the small primes sieved afresh in every
// segment but shorter than the J segments that may be sieved at the same
// time (one segment for one thread), so too short for the bucket store's
// tracks. Internal to sieve/.
#pragma once
#include <cstdint>

#include "sieve/prime_table.h"

// Track l (the segments b with b mod L = l, which are sieved one after the
// other) carries its own offset of every started prime's next odd multiple
// and jumps it over the other tracks' segments by a step computed once.
struct medium_store {
    uint64_t base;          // odd number of bit 0 of segment 0
    uint32_t tracks;        // L: the bucket store's J, or one per ring segment
    uint32_t segment_bits;  // bits of every segment but possibly the last
    uint32_t count;         // primes
    uint32_t long_from;     // primes [long_from, count) are at least segment_bits
    uint32_t* prime;        // ascending
    uint32_t* skip;         // per prime: ((L - 1) * segment_bits) mod prime
    uint32_t* started;      // per track: primes [0, started) have offsets
    uint32_t* offset;       // per track, per prime: bit index relative to the track's next segment
};

// The primes q of table with lo < q <= hi (the table must cover hi),
// copied into the store.
medium_store* medium_create(const prime_table& table, uint64_t base, uint32_t segment_bits, uint32_t tracks,
                            uint32_t lo, uint32_t hi);
void medium_destroy(medium_store* store);
// Clears the multiples of the medium primes in segment `segment` (bits
// bits, bit 0 at base + 2 * segment * segment_bits). The segments of one
// track must come in ascending order without gaps, each after the track's
// previous one has returned; different tracks may run at the same time.
void medium_sieve_segment(medium_store* store, uint64_t segment, uint64_t* buffer, uint32_t bits);
uint64_t medium_bytes(const medium_store* store);
