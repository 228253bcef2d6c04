// Prime source: the table of sieving primes, the segment sieve over odd
// numbers, and the ring of blocks handed out to the workers in chunks.
//
// Bitmaps (blocks and chunks) are arrays of 64-bit words; bit j of word w
// stands for the odd number base + 2*(64*w + j), where base is the odd
// number of bit 0 of word 0. A set bit is a survivor of the sieve: no odd
// sieving prime divides it, or it is a sieving prime itself. Bits at or past
// the end of a range are clear.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- sieving prime table (primes.cpp) ----
extern uint32_t* sieve_primes;        // odd primes ascending, then 0xFFFFFFFF
extern uint32_t sieve_prime_count;    // entries, end mark not counted
extern uint32_t sieve_prime_limit;    // table holds exactly the odd primes below this

// Builds (first call) and extends the table to every odd prime below qmax
// rounded up to even. Single-threaded, before any prime_sieve exists.
void sieve_primes_init(uint32_t qmax);
void sieve_primes_fini();

// ---- segment sieve (segment.cpp) ----
// The first 17 table entries, 3 .. 61, are sieved by word patterns; their
// index in the table is their index in the offset array.
constexpr uint32_t segment_pattern_primes = 17;

// A single-threaded sieve over the odd n with pos <= n < end that fills one
// block per call and carries its state from block to block. One allocation:
// the offsets are a trailing array of prime_count entries.
struct sieve_segment {
    uint64_t pos;          // odd number of bit 0 of the next block
    uint64_t end;          // odd, exclusive end of the range
    uint32_t prime_count;  // sieves with sieve_primes[0 .. prime_count)
    uint32_t started;      // primes [0, started) have valid offsets
    // Per started prime: bit index, relative to bit 0 of the next block, of
    // its next odd multiple still to be cleared.
    uint32_t offset[];
};

// Number of table entries not greater than max(bound, 61).
uint32_t segment_prime_count(uint32_t bound);
// Bytes of a segment holding prime_count offsets.
size_t segment_size(uint32_t prime_count);
// Sets up seg (segment_size(prime_count) bytes) over start|1 (3 if
// start <= 1) up to the odd end, then computes the pattern primes' offsets.
void segment_setup(sieve_segment* seg, uint64_t start, uint64_t end, uint32_t prime_count);
// Recomputes the offsets of the started primes from pos.
void segment_start_offsets(sieve_segment* seg);

// Sets up a segment over the odd n with start|1 (3 if start <= 1) <= n < end
// (end odd), sieving with the table primes <= max(bound, 61).
sieve_segment* segment_create(uint64_t start, uint64_t end, uint32_t bound);
void segment_destroy(sieve_segment* seg);
// Sieves the next block into buffer (max_words >= 1 words; blocks are at
// most 2^25 words, larger values are lowered to that);
// stores the odd number of bit 0 in *block_start_out; returns words written
// (0 when done).
uint32_t segment_sieve_block(sieve_segment* seg, uint64_t* block_start_out,
                             uint64_t* buffer, uint32_t max_words);

// ---- block ring (ring.cpp) ----
struct prime_sieve;

// Block layout that sieve_create derives from the requested sizes.
struct sieve_sizes {
    uint32_t chunk_words;       // 64-bit words per chunk
    uint32_t chunks_per_block;  // at least 2; a block is at most 256 MiB
    uint32_t block_count;       // blocks in the ring, 2 .. 4
};
sieve_sizes sieve_plan(uint32_t chunk_bytes, uint32_t block_bytes, uint32_t blocks);

// A ring over the odd numbers from start|1 (3 if start <= 1) below pmax|1.
// The table must already cover qmax. An empty range hands out nothing.
prime_sieve* sieve_create(uint64_t start, uint64_t pmax, uint32_t qmax,
                          uint32_t chunk_bytes, uint32_t block_bytes, uint32_t blocks);
// Returns the start of the chunk handed out and stores its first word in
// *chunk_out; returns pmax|1 once every chunk has been handed out.
uint64_t sieve_get_chunk(prime_sieve* sieve, const uint64_t** chunk_out, int single_thread);
void sieve_release_chunk(prime_sieve* sieve, uint64_t chunk_start);
// Start of the next chunk to be handed out (lock-free read).
uint64_t sieve_position(const prime_sieve* sieve);
uint32_t sieve_chunk_words(const prime_sieve* sieve);
void sieve_destroy(prime_sieve* sieve);
