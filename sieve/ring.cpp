// The block ring: turns the sieve into a source of work for the worker
// threads. A worker that finds a free block claims the next block of the
// range and sieves it outside the lock, so several blocks are sieved at
// once. The small primes are sieved from the block's start alone; the
// bucket store carries state from block to block in J lanes, so block b
// waits until blocks b - J and below are through it. The medium primes
// carry state in lanes too: as many lanes as the ring has blocks when that
// is at most max_early_lanes, and then a block is sieved through them
// together with its small primes, without waiting (see max_early_lanes);
// otherwise they share the bucket store's J lanes and its wait.
// Blocks are handed out strictly in ascending order, one fixed-size chunk
// at a time, and a block is reused once all of its chunks are back.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "sieve/buckets.h"
#include "sieve/medium.h"
#include "sieve/sieve.h"
#include "util/xalloc.h"

namespace {

constexpr uint32_t max_blocks = 4;
constexpr uint32_t max_threads = 128;
constexpr uint32_t max_block_bytes = 1u << 28;  // 2^31 bits: offsets stay within 32 bits
constexpr uint32_t max_chunk_bytes = max_block_bytes / 2;
// Lanes of the medium primes and the bucket store: blocks that may be
// through them at the same time. More lanes let more threads sieve large
// primes at once, but every prime shorter than lanes blocks is then
// visited in every block.
constexpr uint32_t max_lanes = 8;
// Medium lanes, at most, that keep one per ring block. Block b of a ring of
// R blocks is claimed only once a block at or above b - R + 1 has been
// handed out in full and freed, or the slot of b - R itself is free; either
// way block b - R is through everything, so with R lanes block b's lane is
// ready the moment b is claimed. Each lane costs 4 bytes per medium prime.
constexpr uint32_t max_early_lanes = 16;
// Threads that set up the bucket store, at most.
constexpr uint32_t max_setup_threads = 16;

// free -> sieving (small primes) -> waiting (for its lane) -> carrying
// (medium primes, buckets) -> ready (handed out) -> free.
enum block_state : uint8_t { block_free, block_sieving, block_waiting, block_carrying, block_ready };

}  // namespace

struct sieve_block {
    uint32_t chunks_done;   // finished chunks; the block is free when all are
    uint32_t chunks_given;  // chunks handed out since the block was sieved
    uint64_t start;         // odd number of bit 0
    uint64_t index;         // block number from the start of the range
    uint64_t* bitmap;       // block_words words
    uint32_t* scratch;      // for sieve_block_small, used by the block's sieving thread
    block_state state;
    bool carried;           // through the medium primes and the buckets
};

struct prime_sieve {
    pthread_mutex_t ring_lock;  // guards everything below but the bitmaps being sieved and the store
    pthread_cond_t ring_cond;
    std::atomic<uint64_t> next_chunk;  // odd number of bit 0 of the next chunk
    uint64_t first;                    // odd number of bit 0 of block 0
    uint64_t range_end;                // pmax | 1
    uint64_t next_block;               // index of the next block to claim
    uint64_t carried_below;            // blocks below this one are through the carried primes
    uint64_t last_block;               // index of the block reaching the range end
    uint32_t free_blocks;
    uint32_t current_block;  // block being handed out, block_count when none is ready
    bool sieve_done;         // the block reaching the range end has been claimed
    bool finished;           // every chunk holding data has been handed out
    uint32_t chunk_words, block_words, chunk_bits, block_bits, chunks_per_block, block_count;
    uint32_t small_count;    // table primes sieved afresh in every block
    uint32_t lanes;          // J
    bool medium_early;       // medium primes sieved with the small ones, one lane per ring block
    medium_store* medium;    // primes from a block up to J blocks long
    bucket_store* buckets;   // the longer primes
    sieve_block* ring;       // block_count blocks
};

sieve_sizes sieve_plan(uint32_t chunk_bytes, uint32_t block_bytes, uint32_t blocks) {
    uint32_t c = chunk_bytes & ~7u;
    if (c < 16) c = 16;
    // Two chunks must fit in the largest block.
    if (c > max_chunk_bytes) c = max_chunk_bytes;
    const uint32_t b = block_bytes & ~7u;
    sieve_sizes z;
    z.chunk_words = c / 8;
    if (c > b / 2)
        z.chunks_per_block = 2;
    else if (b > max_block_bytes)
        z.chunks_per_block = max_block_bytes / c;
    else
        z.chunks_per_block = b / c;
    z.block_count = blocks < 2 ? 2 : blocks > max_blocks ? max_blocks : blocks;
    return z;
}

uint32_t sieve_ring_blocks(uint32_t blocks, uint32_t threads) {
    const uint32_t ahead = sieve_plan(16, 32, blocks).block_count;
    threads = std::clamp<uint32_t>(threads, 1, max_threads);
    return threads + ahead - 1;
}

uint32_t sieve_table_bound(uint32_t qmax, uint32_t block_bytes) {
    const uint32_t b = std::min(block_bytes & ~7u, max_block_bytes);
    return sieve_small_limit(qmax, 8 * std::max<uint32_t>(b, 16));
}

prime_sieve* sieve_create(uint64_t start, uint64_t pmax, uint32_t qmax, uint32_t chunk_bytes,
                          uint32_t block_bytes, uint32_t blocks) {
    return sieve_create_threads(start, pmax, qmax, chunk_bytes, block_bytes, blocks, 1);
}

prime_sieve* sieve_create_threads(uint64_t start, uint64_t pmax, uint32_t qmax, uint32_t chunk_bytes,
                                  uint32_t block_bytes, uint32_t blocks, uint32_t threads) {
    const sieve_sizes z = sieve_plan(chunk_bytes, block_bytes, blocks);
    prime_sieve* s = static_cast<prime_sieve*>(xmalloc(sizeof(prime_sieve)));
    s->range_end = pmax | 1;
    s->first = start > 1 ? (start | 1) : 3;
    new (&s->next_chunk) std::atomic<uint64_t>(s->first);
    pthread_mutex_init(&s->ring_lock, nullptr);
    pthread_cond_init(&s->ring_cond, nullptr);

    s->chunk_words = z.chunk_words;
    s->chunks_per_block = z.chunks_per_block;
    s->block_count = sieve_ring_blocks(blocks, threads);
    s->chunk_bits = 64 * s->chunk_words;
    s->block_words = s->chunk_words * s->chunks_per_block;
    s->block_bits = 64 * s->block_words;
    s->free_blocks = s->block_count;
    s->current_block = s->block_count;
    s->next_block = s->carried_below = 0;
    // An empty range (start at or past the end) hands out nothing.
    s->sieve_done = s->finished = s->first >= s->range_end;
    s->last_block = s->finished ? 0 : ((s->range_end - s->first) / 2 - 1) / s->block_bits;

    // The small and medium primes come from the table; the ring finds the
    // longer sieving primes itself.
    const uint32_t bound = std::max<uint32_t>(qmax, 61);
    const uint32_t small = sieve_small_limit(qmax, s->block_bits);
    s->lanes = std::clamp<uint32_t>(threads, 1, max_lanes);
    const uint32_t medium =
        s->lanes == 1 ? small
                      : static_cast<uint32_t>(std::clamp<uint64_t>(uint64_t{s->lanes} * s->block_bits - 1, small, bound));
    sieve_primes_init(medium);
    s->small_count = segment_prime_count(small);
    s->medium_early = s->block_count <= max_early_lanes;
    s->medium = medium_create(s->first, s->block_bits, s->medium_early ? s->block_count : s->lanes, small, medium);
    s->buckets = buckets_create(s->first, s->finished ? s->first : s->range_end, s->block_bits, medium, bound,
                                s->lanes, std::clamp<uint32_t>(threads, 1, max_setup_threads));

    s->ring = static_cast<sieve_block*>(xmalloc(s->block_count * sizeof(sieve_block)));
    for (uint32_t i = 0; i < s->block_count; ++i) {
        sieve_block& b = s->ring[i];
        b.chunks_done = b.chunks_given = s->chunks_per_block;
        b.start = b.index = 0;
        b.state = block_free;
        b.carried = false;
        b.bitmap = static_cast<uint64_t*>(xmalloc(static_cast<size_t>(s->block_words) * 8));
        b.scratch = static_cast<uint32_t*>(xmalloc(sieve_scratch_bytes(s->small_count)));
    }
    return s;
}

namespace {

uint32_t block_bits_of(const prime_sieve* s, const sieve_block& b) {
    return b.index == s->last_block ? static_cast<uint32_t>((s->range_end - b.start) / 2) : s->block_bits;
}

// A block whose small primes are done and whose lane state is ready: every
// block at least J below it is through the carried primes. The lowest such
// block, or block_count.
uint32_t runnable_block(const prime_sieve* s) {
    uint32_t found = s->block_count;
    for (uint32_t k = 0; k < s->block_count; ++k) {
        const sieve_block& c = s->ring[k];
        if (c.state == block_waiting && c.index < s->carried_below + s->lanes &&
            (found == s->block_count || c.index < s->ring[found].index))
            found = k;
    }
    return found;
}

// Sieves ring block i with the medium primes and the buckets, completes it
// and publishes it; then does the same for every block this one has made
// runnable. Called with ring_lock held and block i runnable; returns with
// the lock held.
void carry_block(prime_sieve* s, uint32_t i) {
    while (i != s->block_count) {
        sieve_block& b = s->ring[i];
        b.state = block_carrying;
        const uint32_t bits = block_bits_of(s, b);
        const uint32_t words = (bits + 63) / 64;
        const bool last = b.index == s->last_block;
        pthread_mutex_unlock(&s->ring_lock);

        if (!s->medium_early) medium_sieve_block(s->medium, b.index, b.bitmap, bits);
        buckets_sieve_block(s->buckets, b.index, b.bitmap, bits);
        uint32_t data_chunks = s->chunks_per_block;
        if (last) {
            // Complete the last chunk holding data with zero words; the
            // chunks past it are not handed out.
            data_chunks = (words - 1) / s->chunk_words + 1;
            const size_t fill_end = static_cast<size_t>(data_chunks) * s->chunk_words;
            memset(b.bitmap + words, 0, (fill_end - words) * sizeof(uint64_t));
        }

        pthread_mutex_lock(&s->ring_lock);
        b.carried = true;
        // Move the mark past every block that is through, in order.
        for (bool moved = true; moved;) {
            moved = false;
            for (uint32_t k = 0; k < s->block_count; ++k) {
                const sieve_block& c = s->ring[k];
                if (c.state != block_free && c.carried && c.index == s->carried_below) {
                    ++s->carried_below;
                    moved = true;
                }
            }
        }
        b.chunks_done = s->chunks_per_block - data_chunks;
        b.chunks_given = 0;
        b.state = block_ready;
        if (s->current_block == s->block_count && b.start == s->next_chunk.load(std::memory_order_relaxed))
            s->current_block = i;
        pthread_cond_broadcast(&s->ring_cond);
        i = runnable_block(s);
    }
}

// Claims the next block of the range for a free ring block and sieves its
// small primes outside the lock; then carries it at once if its lane is
// ready, or leaves it waiting for the thread that makes it ready. Called
// with ring_lock held; returns with it held.
void sieve_next_block(prime_sieve* s) {
    uint32_t i = 0;
    while (s->ring[i].state != block_free) ++i;
    sieve_block& b = s->ring[i];
    b.state = block_sieving;
    --s->free_blocks;
    b.index = s->next_block++;
    if (b.index == s->last_block) s->sieve_done = true;
    b.start = s->first + 2 * b.index * s->block_bits;
    b.carried = false;
    const uint32_t bits = block_bits_of(s, b);
    pthread_mutex_unlock(&s->ring_lock);

    sieve_block_small(b.start, bits, b.bitmap, s->small_count, b.scratch);
    if (s->medium_early) medium_sieve_block(s->medium, b.index, b.bitmap, bits);

    pthread_mutex_lock(&s->ring_lock);
    b.state = block_waiting;
    // Blocks are claimed in order, so with a single thread a block is
    // always runnable here.
    if (b.index < s->carried_below + s->lanes) carry_block(s, i);
}

// Hands out the next chunk of the current block and releases ring_lock.
uint64_t hand_out(prime_sieve* s, const uint64_t** chunk_out) {
    const uint32_t cur = s->current_block;
    sieve_block& b = s->ring[cur];
    *chunk_out = b.bitmap + static_cast<size_t>(b.chunks_given) * s->chunk_words;
    ++b.chunks_given;

    const uint64_t result = s->next_chunk.load(std::memory_order_relaxed);
    const uint64_t next = result + 2ull * s->chunk_bits;
    s->next_chunk.store(next, std::memory_order_relaxed);

    if (next >= s->range_end) {
        s->finished = true;
        // Wake every waiter: there is nothing more to wait for.
        pthread_cond_broadcast(&s->ring_cond);
    } else if (b.chunks_given == s->chunks_per_block) {
        s->current_block = s->block_count;
        for (uint32_t j = 1; j < s->block_count; ++j) {
            const uint32_t k = (cur + j) % s->block_count;
            const sieve_block& c = s->ring[k];
            if (c.state == block_ready && c.start == next) {
                s->current_block = k;
                break;
            }
        }
    }
    pthread_mutex_unlock(&s->ring_lock);
    return result;
}

}  // namespace

uint64_t sieve_get_chunk(prime_sieve* s, const uint64_t** chunk_out) {
    // A lone caller needs nothing special: blocks are claimed in order, so
    // its blocks never wait for their lane.
    pthread_mutex_lock(&s->ring_lock);
    for (;;) {
        if (s->finished) {
            pthread_mutex_unlock(&s->ring_lock);
            return s->range_end;
        }
        // Blocks left waiting for their lane go first, then sieving ahead.
        const uint32_t runnable = runnable_block(s);
        if (runnable != s->block_count) {
            carry_block(s, runnable);
            continue;
        }
        if (!s->sieve_done && s->free_blocks > 0) {
            sieve_next_block(s);
            continue;
        }
        if (s->current_block != s->block_count) return hand_out(s, chunk_out);
        pthread_cond_wait(&s->ring_cond, &s->ring_lock);
    }
}

void sieve_release_chunk(prime_sieve* s, uint64_t chunk_start) {
    pthread_mutex_lock(&s->ring_lock);
    for (uint32_t i = 0; i < s->block_count; ++i) {
        sieve_block& b = s->ring[i];
        // Only chunks handed out from a block in use are held.
        if (b.state == block_ready && b.start <= chunk_start &&
            chunk_start - b.start < 2ull * s->chunk_bits * b.chunks_given) {
            if (++b.chunks_done == s->chunks_per_block) {
                b.state = block_free;
                if (s->free_blocks++ == 0) pthread_cond_broadcast(&s->ring_cond);
            }
            break;
        }
    }
    pthread_mutex_unlock(&s->ring_lock);
}

uint64_t sieve_position(const prime_sieve* s) { return s->next_chunk.load(std::memory_order_relaxed); }

uint32_t sieve_chunk_words(const prime_sieve* s) { return s->chunk_words; }

void sieve_destroy(prime_sieve* s) {
    pthread_mutex_destroy(&s->ring_lock);
    pthread_cond_destroy(&s->ring_cond);
    for (uint32_t i = s->block_count; i-- > 0;) {
        free(s->ring[i].scratch);
        free(s->ring[i].bitmap);
    }
    free(s->ring);
    buckets_destroy(s->buckets);
    medium_destroy(s->medium);
    s->next_chunk.~atomic();
    free(s);
}
