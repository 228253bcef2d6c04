// Medium sieving primes: at least as long as a block but shorter than the
// J blocks that may be sieved at the same time, so too short for the
// bucket store's lanes. Internal to sieve/.
#pragma once
#include <cstdint>

// Lane l (the blocks b with b mod L = l, which are sieved one after the
// other) carries its own offset of every started prime's next odd multiple
// and jumps it over the other lanes' blocks by a step computed once.
struct medium_store {
    uint64_t base;        // odd number of bit 0 of block 0
    uint32_t lanes;       // L: the bucket store's J, or one per ring block
    uint32_t block_bits;  // bits of every block but possibly the last
    uint32_t count;       // primes
    uint32_t long_from;   // primes [long_from, count) are at least block_bits
    uint32_t* prime;      // ascending
    uint32_t* skip;       // per prime: ((L - 1) * block_bits) mod prime
    uint32_t* started;    // per lane: primes [0, started) have offsets
    uint32_t* offset;     // per lane, per prime: bit index relative to the lane's next block
};

// The table primes q with lo < q <= hi (the table must cover hi).
medium_store* medium_create(uint64_t base, uint32_t block_bits, uint32_t lanes, uint32_t lo, uint32_t hi);
void medium_destroy(medium_store* store);
// Clears the multiples of the medium primes in block `block` (bits bits,
// bit 0 at base + 2 * block * block_bits). The blocks of one lane must come
// in ascending order without gaps, each after the lane's previous one has
// returned; different lanes may run at the same time.
void medium_sieve_block(medium_store* store, uint64_t block, uint64_t* buffer, uint32_t bits);
uint64_t medium_bytes(const medium_store* store);
