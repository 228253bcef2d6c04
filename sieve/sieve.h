// Prime source: the table of sieving primes, the segment sieve over odd
// numbers, and the ring of blocks handed out to the workers in chunks.
#pragma once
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
struct sieve_segment;

// Sets up a segment over the odd n with start|1 (3 if start <= 1) <= n < end
// (end odd), sieving with the table primes <= max(bound, 61).
sieve_segment* segment_create(uint64_t start, uint64_t end, uint32_t bound);
void segment_destroy(sieve_segment* seg);
// Sieves the next block into buffer (max_words >= 1 words); stores the odd
// number of bit 0 in *block_start_out; returns words written (0 when done).
uint32_t segment_sieve_block(sieve_segment* seg, uint64_t* block_start_out,
                             uint64_t* buffer, uint32_t max_words);

// ---- block ring (ring.cpp) ----
struct prime_sieve;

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
