// The bucket store: sieving primes that are large against a segment, each
// kept in the list of the segment where its next odd multiple falls, so
// that sieving a segment touches only the primes that hit it. Internal to
// sieve/.
#pragma once
#include <cstdint>

#include "sieve/prime_table.h"

struct bucket_page;
struct prime_stream;

// Entries are 8 bytes: the prime, the bit index of its next multiple within
// the segment of the list, and where that multiple stands on the wheel of
// 30: the multiples m*q with m divisible by 3 or 5 are cleared by the
// segment sieve's patterns already, so only the 8 odd m of every 30 that are
// prime to 15 are visited (8 of 15 odd multiples). Lists are indexed by segment index modulo
// a power of two above the largest jump, so that no two live segments share
// a list. A prime whose next multiple lies past the range is dropped. The
// store starts with the primes whose square lies in the first segment; the
// larger ones come from a stream of primes, taken in ascending order as the
// segments claimed reach their squares (buckets_take_starting), so that the
// store holds only the primes the segments so far need.
//
// Several segments can be sieved at once: with `tracks` = J, every prime of
// the store is at least J segments long, so segment b receives entries only
// from segments b - J and below, and may be sieved as soon as those are
// done. Segment b writes its entries into lists of its own track, b mod J,
// so that segments sieved at the same time never write the same list.
struct bucket_store {
    uint32_t tracks;        // J: segments that may be sieved at the same time
    uint64_t base;          // odd number of bit 0 of segment 0
    uint64_t end;           // odd, exclusive end of the range
    uint64_t last_segment;  // index of the segment holding the last number of the range
    uint64_t div_magic;     // with div_shift: exact division of offsets below 2^34 by segment_bits
    uint32_t div_shift;
    bool long_only;         // every prime of the store is at least segment_bits
    uint32_t segment_bits;  // bits of every segment but possibly the last
    uint32_t list_mask;     // list count - 1
    uint32_t page_entries;  // entries per page
    bucket_page** lists;    // per segment list and track: the page being filled, chained to fuller ones
    bucket_page** spare;    // per track: emptied pages kept for reuse
    uint64_t* pages;        // per track: pages allocated
    prime_stream* stream;   // primes not yet taken, ascending; null once none is left
    uint32_t next_start;    // the stream's next prime, 0 when none
    // For a range short against the primes: the odd multiples in the range
    // of every prime from mask_from on, one bit per odd number, set once.
    uint64_t* mask;
    uint64_t mask_from;
    prime_table table;      // the sieving primes (a copy of the caller's) the stream and the set-up take
};

// Sets up the store for the odd numbers base <= n < end in segments of
// segment_bits bits, with every odd prime q, lo < q <= hi (hi < 2^31), whose
// multiples from q^2 on reach into the range. Takes the primes from table
// where it covers them and sieves the rest itself (the table must cover
// sqrt(hi), and its primes must outlive the store).
// tracks >= 1; every prime must be at least tracks * segment_bits (lo does
// so).
// The setup runs in setup_threads threads.
bucket_store* buckets_create(const prime_table& table, uint64_t base, uint64_t end, uint32_t segment_bits,
                             uint32_t lo, uint32_t hi, uint32_t tracks = 1, uint32_t setup_threads = 1);
void buckets_destroy(bucket_store* store);
// The primes whose square lies in segment `segment` (below its end, at or
// above the previous segment's): stored into the caller's growing array
// *primes of *capacity entries, *count of them. Called once per segment,
// in ascending order without gaps from 0, before the segment is sieved;
// never at the same time as another call.
void buckets_take_starting(bucket_store* store, uint64_t segment, uint32_t** primes, uint32_t* count,
                           uint32_t* capacity);
// Clears the multiples of the store's primes in segment `segment` (bits <=
// segment_bits bits in buffer, bit 0 at base + 2 * segment * segment_bits)
// and moves each prime to the list of the segment of its next multiple;
// starts the segment's `starting` primes (from buckets_take_starting) at
// their squares. Segments must be passed in ascending order without gaps
// from 0 within a track (see tracks).
void buckets_sieve_segment(bucket_store* store, uint64_t segment, uint64_t* buffer, uint32_t bits,
                           const uint32_t* starting, uint32_t nstarting);
// Bytes the store holds (pages, lists, the prime stream, the mask).
uint64_t buckets_bytes(const bucket_store* store);
