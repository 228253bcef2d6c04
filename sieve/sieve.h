// Prime source: the table of sieving primes, the segment sieve over odd
// numbers, and the ring of segments handed out to the workers in chunks.
//
// Bitmaps (segments and chunks) are arrays of 64-bit words; bit j of word w
// stands for the odd number base + 2*(64*w + j), where base is the odd
// number of bit 0 of word 0. A set bit is a survivor of the sieve: no odd
// sieving prime divides it, or it is a sieving prime itself. Bits at or past
// the end of a range are clear.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sieve/prime_table.h"

// ---- segment sieve (segment.cpp) ----
// The first 17 table entries, 3 .. 61, are sieved by word patterns; their
// index in the table is their index in the offset array.
constexpr uint32_t segment_pattern_primes = 17;

struct bucket_store;

// A single-threaded sieve over the odd n with pos <= n < end that fills one
// segment per call. Small primes are sieved afresh in every segment; the
// larger ones live in a bucket store laid out on the first call for its
// segment size.
struct segment_sieve {
    prime_table table;      // the sieving primes (a copy of the caller's)
    uint64_t pos;           // odd number of bit 0 of the next segment
    uint64_t end;           // odd, exclusive end of the range
    uint32_t bound;         // sieves with the odd primes <= bound (at least 61)
    uint32_t small_count;   // table primes sieved afresh in every segment
    uint32_t segment_bits;  // segment size of the bucket store, 0 before the first segment
    uint64_t bucket_base;   // odd number of bit 0 of the store's segment 0
    bucket_store* buckets;  // primes above the small ones
    uint32_t* scratch;      // for sieve_segment_small
    uint32_t* starting;     // the store's primes that start in the segment being sieved
    uint32_t starting_count, starting_capacity;
};

// Number of table entries not greater than max(bound, 61).
uint32_t segment_prime_count(const prime_table& table, uint32_t bound);
// The largest prime sieved afresh in every segment of segment_bits bits:
// the primes below the segment's bit count (at least the pattern primes),
// up to max(bound, 61). The primes above it go to a bucket store.
uint32_t sieve_small_limit(uint32_t bound, uint32_t segment_bits);
// Sieves one segment from its odd start s alone: bits bits (at most 2^31)
// into buffer, with the pattern primes and the first small_count primes of
// table, each from the larger of s and its square. Bits past `bits` in
// the last word are cleared.
// scratch: sieve_scratch_bytes(small_count) bytes of the caller's, for the
// offsets of the primes sieved tile by tile (kept out of thread-local
// storage, which would enlarge every thread's static TLS area).
void sieve_segment_small(const prime_table& table, uint64_t s, uint32_t bits, uint64_t* buffer, uint32_t small_count,
                         uint32_t* scratch);
size_t sieve_scratch_bytes(uint32_t small_count);

// Bit index, relative to the odd number s, of the first odd multiple of q
// that a sieve starting at s clears: q^2 when that lies at or after s,
// else the first odd multiple at or after s (never q itself, so a sieving
// prime inside the range survives).
uint64_t sieve_first_clear(uint32_t q, uint64_t s);

// Sets up a segment sieve over the odd n with start|1 (3 if start <= 1)
// <= n < end (end odd), sieving with the odd primes <= max(bound, 61). The
// table must cover sqrt(bound); primes beyond it are found by the segment
// sieve itself. The table's primes must outlive the sieve.
segment_sieve* segment_sieve_create(const prime_table& table, uint64_t start, uint64_t end, uint32_t bound);
void segment_sieve_destroy(segment_sieve* sieve);
// Sieves the next segment into buffer (max_words >= 1 words; segments are
// at most 2^25 words, larger values are lowered to that);
// stores the odd number of bit 0 in *segment_start_out; returns words written
// (0 when done).
uint32_t segment_sieve_next(segment_sieve* sieve, uint64_t* segment_start_out,
                            uint64_t* buffer, uint32_t max_words);

// ---- segment ring (ring.cpp) ----
struct prime_sieve;

// Segment layout that sieve_create derives from the requested sizes.
struct sieve_sizes {
    uint32_t chunk_words;         // 64-bit words per chunk
    uint32_t chunks_per_segment;  // at least 2; a segment is at most 256 MiB
    uint32_t segment_count;       // segments in the ring, 2 .. 4
};
sieve_sizes sieve_plan(uint32_t chunk_bytes, uint32_t segment_bytes, uint32_t segments);

// A ring over the odd numbers from start|1 (3 if start <= 1) below pmax|1,
// sieving with the odd primes <= max(qmax, 61). Extends table to the
// small and medium primes it needs (see sieve_table_bound), keeps a copy of
// it (the table's primes must outlive the ring, unextended) and finds the
// larger primes itself. An empty range hands out nothing. Made for one
// worker thread: the ring holds `segments` (2 .. 4) segments.
prime_sieve* sieve_create(prime_table& table, uint64_t start, uint64_t pmax, uint32_t qmax,
                          uint32_t chunk_bytes, uint32_t segment_bytes, uint32_t segments);
// The same for `threads` workers (1 .. 128): the ring holds
// sieve_ring_segments(segments, threads) segments, so that every worker can
// sieve a segment of its own while segments - 1 sieved segments wait to be
// handed out.
prime_sieve* sieve_create_threads(prime_table& table, uint64_t start, uint64_t pmax, uint32_t qmax,
                                  uint32_t chunk_bytes, uint32_t segment_bytes, uint32_t segments, uint32_t threads);
// Segments in the ring: threads + (segments clamped to 2 .. 4) - 1.
uint32_t sieve_ring_segments(uint32_t segments, uint32_t threads);
// How far the table of sieving primes must reach for a ring sieving with
// qmax in segments of about segment_bytes: the primes sieved afresh in
// every segment. The ring keeps the larger ones itself, so the table need
// not hold them.
uint32_t sieve_table_bound(uint32_t qmax, uint32_t segment_bytes);
// Returns the start of the chunk handed out and stores its first word in
// *chunk_out; returns pmax|1 once every chunk has been handed out.
uint64_t sieve_get_chunk(prime_sieve* sieve, const uint64_t** chunk_out);
void sieve_release_chunk(prime_sieve* sieve, uint64_t chunk_start);
// Start of the next chunk to be handed out (lock-free read).
uint64_t sieve_position(const prime_sieve* sieve);
uint32_t sieve_chunk_words(const prime_sieve* sieve);
void sieve_destroy(prime_sieve* sieve);
