// The block ring: turns the segment sieve into a source of work for the
// worker threads. Whichever worker finds a free block while nobody else is
// sieving fills it with the next block of the range; blocks are handed out
// strictly in ascending order, one fixed-size chunk at a time, and a block
// is reused once all of its chunks have come back.
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "sieve/sieve.h"
#include "util/xalloc.h"

namespace {

constexpr uint32_t max_blocks = 4;
constexpr uint32_t max_block_bytes = 1u << 28;  // 2^31 bits: offsets stay within 32 bits
constexpr uint32_t max_chunk_bytes = max_block_bytes / 2;

}  // namespace

struct sieve_block {
    uint32_t chunks_done;   // finished chunks; the block is free when all are
    uint32_t chunks_given;  // chunks handed out since the block was sieved
    uint64_t start;         // odd number of bit 0, written by the segment sieve
    uint64_t* bitmap;       // block_words words
};

struct prime_sieve {
    pthread_mutex_t ring_lock;  // guards everything below but the segment
    pthread_mutex_t sieve_lock;  // held by the one thread sieving a block
    pthread_cond_t ring_cond;
    std::atomic<uint64_t> next_chunk;  // odd number of bit 0 of the next chunk
    uint64_t range_end;                // pmax | 1
    uint8_t free_blocks;
    uint8_t current_block;  // block being handed out, block_count when none is ready
    bool sieve_done;        // the block reaching the range end has been sieved
    bool finished;          // every chunk holding data has been handed out
    uint32_t chunk_words, block_words, chunk_bits, block_bits, chunks_per_block, block_count;
    sieve_block ring[max_blocks];
    sieve_segment segment;  // last: its offsets trail the object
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

prime_sieve* sieve_create(uint64_t start, uint64_t pmax, uint32_t qmax, uint32_t chunk_bytes,
                          uint32_t block_bytes, uint32_t blocks) {
    const sieve_sizes z = sieve_plan(chunk_bytes, block_bytes, blocks);
    const uint32_t prime_count = segment_prime_count(qmax);
    prime_sieve* s = static_cast<prime_sieve*>(
        xmalloc(sizeof(prime_sieve) - sizeof(sieve_segment) + segment_size(prime_count)));

    s->range_end = pmax | 1;
    segment_setup(&s->segment, start, s->range_end, prime_count);
    new (&s->next_chunk) std::atomic<uint64_t>(s->segment.pos);
    pthread_mutex_init(&s->ring_lock, nullptr);
    pthread_mutex_init(&s->sieve_lock, nullptr);
    pthread_cond_init(&s->ring_cond, nullptr);

    s->chunk_words = z.chunk_words;
    s->chunks_per_block = z.chunks_per_block;
    s->block_count = z.block_count;
    s->chunk_bits = 64 * s->chunk_words;
    s->block_words = s->chunk_words * s->chunks_per_block;
    s->block_bits = 64 * s->block_words;
    s->free_blocks = static_cast<uint8_t>(s->block_count);
    s->current_block = static_cast<uint8_t>(s->block_count);
    // An empty range (start at or past the end) hands out nothing.
    s->sieve_done = s->finished = s->segment.pos >= s->range_end;
    for (uint32_t i = 0; i < max_blocks; ++i) {
        sieve_block& b = s->ring[i];
        b.chunks_done = b.chunks_given = s->chunks_per_block;
        b.start = 0;
        b.bitmap = i < s->block_count
                       ? static_cast<uint64_t*>(xmalloc(static_cast<size_t>(s->block_words) * 8))
                       : nullptr;
    }
    return s;
}

namespace {

// Fills the lowest free block with the next block of the range and
// publishes it. Called with ring_lock held (and sieve_lock unless
// single_thread); returns with ring_lock held and sieve_lock released.
void sieve_next_block(prime_sieve* s, int single_thread) {
    uint32_t i = 0;
    while (s->ring[i].chunks_done != s->chunks_per_block) ++i;
    sieve_block& b = s->ring[i];

    // Only this thread touches the segment and the free block meanwhile.
    pthread_mutex_unlock(&s->ring_lock);
    const uint32_t w = segment_sieve_block(&s->segment, &b.start, b.bitmap, s->block_words);
    const bool last = b.start + 2ull * s->block_bits >= s->range_end;
    uint32_t data_chunks = s->chunks_per_block;
    if (last) {
        // Complete the last chunk holding data with zero words; the chunks
        // past it are not handed out.
        data_chunks = w == 0 ? 0 : (w - 1) / s->chunk_words + 1;
        const size_t fill_end = static_cast<size_t>(data_chunks) * s->chunk_words;
        memset(b.bitmap + w, 0, (fill_end - w) * sizeof(uint64_t));
    }
    pthread_mutex_lock(&s->ring_lock);

    if (last) s->sieve_done = true;
    if (data_chunks == 0) {
        // Nothing left to sieve: the block stays free.
        s->finished = true;
    } else {
        b.chunks_done = s->chunks_per_block - data_chunks;
        b.chunks_given = 0;
        --s->free_blocks;
        if (s->current_block == s->block_count) s->current_block = static_cast<uint8_t>(i);
    }
    if (!single_thread) pthread_mutex_unlock(&s->sieve_lock);
    pthread_cond_broadcast(&s->ring_cond);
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
        // Nobody should be waiting now; wake any waiter all the same, so
        // that none can be left behind.
        pthread_cond_broadcast(&s->ring_cond);
    } else if (b.chunks_given == s->chunks_per_block) {
        s->current_block = static_cast<uint8_t>(s->block_count);
        for (uint32_t j = 1; j < s->block_count; ++j) {
            const uint32_t k = (cur + j) % s->block_count;
            const sieve_block& c = s->ring[k];
            if (c.chunks_done < s->chunks_per_block && c.start == next) {
                s->current_block = static_cast<uint8_t>(k);
                break;
            }
        }
    }
    pthread_mutex_unlock(&s->ring_lock);
    return result;
}

}  // namespace

uint64_t sieve_get_chunk(prime_sieve* s, const uint64_t** chunk_out, int single_thread) {
    pthread_mutex_lock(&s->ring_lock);
    for (;;) {
        if (s->finished) {
            pthread_mutex_unlock(&s->ring_lock);
            return s->range_end;
        }
        // Sieving ahead goes first; a thread never blocks on sieve_lock.
        if (!s->sieve_done && s->free_blocks > 0 &&
            (single_thread || pthread_mutex_trylock(&s->sieve_lock) == 0)) {
            sieve_next_block(s, single_thread);
            if (s->current_block != s->block_count && !s->finished) return hand_out(s, chunk_out);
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
        if (b.chunks_done < s->chunks_per_block && b.start <= chunk_start &&
            chunk_start - b.start < 2ull * s->chunk_bits * b.chunks_given) {
            if (++b.chunks_done == s->chunks_per_block && s->free_blocks++ == 0)
                pthread_cond_broadcast(&s->ring_cond);
            break;
        }
    }
    pthread_mutex_unlock(&s->ring_lock);
}

uint64_t sieve_position(const prime_sieve* s) { return s->next_chunk.load(std::memory_order_relaxed); }

uint32_t sieve_chunk_words(const prime_sieve* s) { return s->chunk_words; }

void sieve_destroy(prime_sieve* s) {
    pthread_mutex_destroy(&s->ring_lock);
    pthread_mutex_destroy(&s->sieve_lock);
    pthread_cond_destroy(&s->ring_cond);
    for (uint32_t i = s->block_count; i-- > 0;) free(s->ring[i].bitmap);
    s->next_chunk.~atomic();
    free(s);
}
