// The segment ring: turns the sieve into a source of work for the worker
// threads. A worker that finds a free segment claims the next segment of
// the range and sieves it outside the lock, so several segments are sieved
// at once. The small primes are sieved from the segment's start alone; the
// bucket store carries state from segment to segment in J tracks, so
// segment b waits until segments b - J and below are through it. The medium
// primes carry state in tracks too: as many tracks as the ring has segments
// when that is at most max_early_tracks, and then a segment is sieved
// through them together with its small primes, without waiting (see
// max_early_tracks); otherwise they share the bucket store's J tracks and
// its wait. Segments are handed out strictly in ascending order, one
// fixed-size chunk at a time, and a segment is reused once all of its
// chunks are back.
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

constexpr uint32_t max_segments = 4;
constexpr uint32_t max_threads = 128;
constexpr uint32_t max_segment_bytes = 1u << 28;  // 2^31 bits: offsets stay within 32 bits
constexpr uint32_t max_chunk_bytes = max_segment_bytes / 2;
// Tracks of the medium primes and the bucket store: segments that may be
// through them at the same time. More tracks let more threads sieve large
// primes at once, but every prime shorter than tracks segments is then
// visited in every segment.
constexpr uint32_t max_tracks = 8;
// Medium tracks, at most, that keep one per ring segment. Segment b of a
// ring of R segments is claimed only once a segment at or above b - R + 1
// has been handed out in full and freed, or the slot of b - R itself is
// free; either way segment b - R is through everything, so with R tracks
// segment b's track is ready the moment b is claimed. Each track costs 4
// bytes per medium prime.
constexpr uint32_t max_early_tracks = 16;
// Threads that set up the bucket store, at most.
constexpr uint32_t max_setup_threads = 16;

// free -> sieving (small primes) -> waiting (for its track) -> carrying
// (medium primes, buckets) -> ready (handed out) -> free.
enum segment_state : uint8_t {
    segment_free,
    segment_sieving,
    segment_waiting,
    segment_carrying,
    segment_ready
};

}  // namespace

struct ring_segment {
    uint32_t chunks_done;   // finished chunks; the segment is free when all are
    uint32_t chunks_given;  // chunks handed out since the segment was sieved
    uint64_t start;         // odd number of bit 0
    uint64_t index;         // segment number from the start of the range
    uint64_t* bitmap;       // segment_words words
    uint32_t* scratch;      // for sieve_segment_small, used by the segment's sieving thread
    uint32_t* starting;     // the bucket store's primes that start in this segment
    uint32_t starting_count, starting_capacity;
    segment_state state;
    bool carried;           // through the medium primes and the buckets
};

struct prime_sieve {
    pthread_mutex_t ring_lock;  // guards everything below but the bitmaps being sieved and the store
    pthread_cond_t ring_cond;
    std::atomic<uint64_t> next_chunk;  // odd number of bit 0 of the next chunk
    uint64_t first;                    // odd number of bit 0 of segment 0
    uint64_t range_end;                // pmax | 1
    uint64_t next_segment;             // index of the next segment to claim
    uint64_t carried_below;            // segments below this one are through the carried primes
    uint64_t last_segment;             // index of the segment reaching the range end
    uint32_t free_segments;
    uint32_t current_segment;  // segment being handed out, segment_count when none is ready
    bool sieve_done;           // the segment reaching the range end has been claimed
    bool finished;             // every chunk holding data has been handed out
    uint32_t chunk_words, segment_words, chunk_bits, segment_bits, chunks_per_segment, segment_count;
    prime_table table;         // the sieving primes (a copy of the caller's, extended)
    uint32_t small_count;      // table primes sieved afresh in every segment
    uint32_t tracks;           // J
    bool medium_early;         // medium primes sieved with the small ones, one track per ring segment
    medium_store* medium;      // primes from a segment up to J segments long
    bucket_store* buckets;     // the longer primes
    ring_segment* ring;        // segment_count segments
};

sieve_sizes sieve_plan(uint32_t chunk_bytes, uint32_t segment_bytes, uint32_t segments) {
    uint32_t c = chunk_bytes & ~7u;
    if (c < 16) c = 16;
    // Two chunks must fit in the largest segment.
    if (c > max_chunk_bytes) c = max_chunk_bytes;
    const uint32_t b = segment_bytes & ~7u;
    sieve_sizes z;
    z.chunk_words = c / 8;
    if (c > b / 2)
        z.chunks_per_segment = 2;
    else if (b > max_segment_bytes)
        z.chunks_per_segment = max_segment_bytes / c;
    else
        z.chunks_per_segment = b / c;
    z.segment_count = segments < 2 ? 2 : segments > max_segments ? max_segments : segments;
    return z;
}

uint32_t sieve_ring_segments(uint32_t segments, uint32_t threads) {
    const uint32_t ahead = sieve_plan(16, 32, segments).segment_count;
    threads = std::clamp<uint32_t>(threads, 1, max_threads);
    return threads + ahead - 1;
}

uint32_t sieve_table_bound(uint32_t qmax, uint32_t segment_bytes) {
    const uint32_t b = std::min(segment_bytes & ~7u, max_segment_bytes);
    return sieve_small_limit(qmax, 8 * std::max<uint32_t>(b, 16));
}

prime_sieve* sieve_create(prime_table& table, uint64_t start, uint64_t pmax, uint32_t qmax, uint32_t chunk_bytes,
                          uint32_t segment_bytes, uint32_t segments) {
    return sieve_create_threads(table, start, pmax, qmax, chunk_bytes, segment_bytes, segments, 1);
}

prime_sieve* sieve_create_threads(prime_table& table, uint64_t start, uint64_t pmax, uint32_t qmax,
                                  uint32_t chunk_bytes, uint32_t segment_bytes, uint32_t segments, uint32_t threads) {
    const sieve_sizes z = sieve_plan(chunk_bytes, segment_bytes, segments);
    prime_sieve* s = static_cast<prime_sieve*>(xmalloc(sizeof(prime_sieve)));
    s->range_end = pmax | 1;
    s->first = start > 1 ? (start | 1) : 3;
    new (&s->next_chunk) std::atomic<uint64_t>(s->first);
    pthread_mutex_init(&s->ring_lock, nullptr);
    pthread_cond_init(&s->ring_cond, nullptr);

    s->chunk_words = z.chunk_words;
    s->chunks_per_segment = z.chunks_per_segment;
    s->segment_count = sieve_ring_segments(segments, threads);
    s->chunk_bits = 64 * s->chunk_words;
    s->segment_words = s->chunk_words * s->chunks_per_segment;
    s->segment_bits = 64 * s->segment_words;
    s->free_segments = s->segment_count;
    s->current_segment = s->segment_count;
    s->next_segment = s->carried_below = 0;
    // An empty range (start at or past the end) hands out nothing.
    s->sieve_done = s->finished = s->first >= s->range_end;
    s->last_segment = s->finished ? 0 : ((s->range_end - s->first) / 2 - 1) / s->segment_bits;

    // The small and medium primes come from the table; the ring finds the
    // longer sieving primes itself.
    const uint32_t bound = std::max<uint32_t>(qmax, 61);
    const uint32_t small = sieve_small_limit(qmax, s->segment_bits);
    s->tracks = std::clamp<uint32_t>(threads, 1, max_tracks);
    const uint32_t medium =
        static_cast<uint32_t>(std::clamp<uint64_t>(uint64_t{s->tracks} * s->segment_bits - 1, small, bound));
    prime_table_extend(table, medium);
    s->table = table;
    s->small_count = segment_prime_count(table, small);
    s->medium_early = s->segment_count <= max_early_tracks;
    s->medium = medium_create(table, s->first, s->segment_bits, s->medium_early ? s->segment_count : s->tracks,
                              small, medium);
    s->buckets = buckets_create(table, s->first, s->finished ? s->first : s->range_end, s->segment_bits, medium,
                                bound, s->tracks, std::clamp<uint32_t>(threads, 1, max_setup_threads));

    s->ring = static_cast<ring_segment*>(xmalloc(s->segment_count * sizeof(ring_segment)));
    for (uint32_t i = 0; i < s->segment_count; ++i) {
        ring_segment& b = s->ring[i];
        b.chunks_done = b.chunks_given = s->chunks_per_segment;
        b.start = b.index = 0;
        b.state = segment_free;
        b.carried = false;
        b.starting = nullptr;
        b.starting_count = b.starting_capacity = 0;
        b.bitmap = static_cast<uint64_t*>(xmalloc(static_cast<size_t>(s->segment_words) * 8, "the sieve's segment bitmaps"));
        b.scratch = static_cast<uint32_t*>(xmalloc(sieve_scratch_bytes(s->small_count), "the sieve's small-prime offsets"));
    }
    return s;
}

namespace {

uint32_t segment_bits_of(const prime_sieve* s, const ring_segment& b) {
    return b.index == s->last_segment ? static_cast<uint32_t>((s->range_end - b.start) / 2) : s->segment_bits;
}

// A segment whose small primes are done and whose track state is ready:
// every segment at least J below it is through the carried primes. The
// lowest such segment, or segment_count.
uint32_t runnable_segment(const prime_sieve* s) {
    uint32_t found = s->segment_count;
    for (uint32_t k = 0; k < s->segment_count; ++k) {
        const ring_segment& c = s->ring[k];
        if (c.state == segment_waiting && c.index < s->carried_below + s->tracks &&
            (found == s->segment_count || c.index < s->ring[found].index))
            found = k;
    }
    return found;
}

// Sieves ring segment i with the medium primes and the buckets, completes
// it and publishes it; then does the same for every segment this one has
// made runnable. Called with ring_lock held and segment i runnable; returns
// with the lock held.
void carry_segment(prime_sieve* s, uint32_t i) {
    while (i != s->segment_count) {
        ring_segment& b = s->ring[i];
        b.state = segment_carrying;
        const uint32_t bits = segment_bits_of(s, b);
        const uint32_t words = (bits + 63) / 64;
        const bool last = b.index == s->last_segment;
        pthread_mutex_unlock(&s->ring_lock);

        if (!s->medium_early) medium_sieve_segment(s->medium, b.index, b.bitmap, bits);
        buckets_sieve_segment(s->buckets, b.index, b.bitmap, bits, b.starting, b.starting_count);
        uint32_t data_chunks = s->chunks_per_segment;
        if (last) {
            // Complete the last chunk holding data with zero words; the
            // chunks past it are not handed out.
            data_chunks = (words - 1) / s->chunk_words + 1;
            const size_t fill_end = static_cast<size_t>(data_chunks) * s->chunk_words;
            memset(b.bitmap + words, 0, (fill_end - words) * sizeof(uint64_t));
        }

        pthread_mutex_lock(&s->ring_lock);
        b.carried = true;
        // Move the mark past every segment that is through, in order.
        for (bool moved = true; moved;) {
            moved = false;
            for (uint32_t k = 0; k < s->segment_count; ++k) {
                const ring_segment& c = s->ring[k];
                if (c.state != segment_free && c.carried && c.index == s->carried_below) {
                    ++s->carried_below;
                    moved = true;
                }
            }
        }
        b.chunks_done = s->chunks_per_segment - data_chunks;
        b.chunks_given = 0;
        b.state = segment_ready;
        if (s->current_segment == s->segment_count && b.start == s->next_chunk.load(std::memory_order_relaxed))
            s->current_segment = i;
        pthread_cond_broadcast(&s->ring_cond);
        i = runnable_segment(s);
    }
}

// Claims the next segment of the range for a free ring segment and sieves
// its small primes outside the lock; then carries it at once if its track
// is ready, or leaves it waiting for the thread that makes it ready. Called
// with ring_lock held; returns with it held.
void sieve_next_segment(prime_sieve* s) {
    uint32_t i = 0;
    while (s->ring[i].state != segment_free) ++i;
    ring_segment& b = s->ring[i];
    b.state = segment_sieving;
    --s->free_segments;
    b.index = s->next_segment++;
    if (b.index == s->last_segment) s->sieve_done = true;
    b.start = s->first + 2 * b.index * s->segment_bits;
    b.carried = false;
    // Segments are claimed in order: the bucket store's primes that start
    // here are the next ones of its stream.
    buckets_take_starting(s->buckets, b.index, &b.starting, &b.starting_count, &b.starting_capacity);
    const uint32_t bits = segment_bits_of(s, b);
    pthread_mutex_unlock(&s->ring_lock);

    sieve_segment_small(s->table, b.start, bits, b.bitmap, s->small_count, b.scratch);
    if (s->medium_early) medium_sieve_segment(s->medium, b.index, b.bitmap, bits);

    pthread_mutex_lock(&s->ring_lock);
    b.state = segment_waiting;
    // Segments are claimed in order, so with a single thread a segment is
    // always runnable here.
    if (b.index < s->carried_below + s->tracks) carry_segment(s, i);
}

// Hands out the next chunk of the current segment and releases ring_lock.
uint64_t hand_out(prime_sieve* s, const uint64_t** chunk_out) {
    const uint32_t cur = s->current_segment;
    ring_segment& b = s->ring[cur];
    *chunk_out = b.bitmap + static_cast<size_t>(b.chunks_given) * s->chunk_words;
    ++b.chunks_given;

    const uint64_t result = s->next_chunk.load(std::memory_order_relaxed);
    const uint64_t next = result + 2ull * s->chunk_bits;
    // Release: what a worker published before it asked for this chunk
    // (where its results stand, driver/progress.h) is seen by a reader of
    // the position that sees the chunk handed out.
    s->next_chunk.store(next, std::memory_order_release);

    if (next >= s->range_end) {
        s->finished = true;
        // Wake every waiter: there is nothing more to wait for.
        pthread_cond_broadcast(&s->ring_cond);
    } else if (b.chunks_given == s->chunks_per_segment) {
        s->current_segment = s->segment_count;
        for (uint32_t j = 1; j < s->segment_count; ++j) {
            const uint32_t k = (cur + j) % s->segment_count;
            const ring_segment& c = s->ring[k];
            if (c.state == segment_ready && c.start == next) {
                s->current_segment = k;
                break;
            }
        }
    }
    pthread_mutex_unlock(&s->ring_lock);
    return result;
}

}  // namespace

uint64_t sieve_get_chunk(prime_sieve* s, const uint64_t** chunk_out) {
    // A lone caller needs nothing special: segments are claimed in order,
    // so its segments never wait for their track.
    pthread_mutex_lock(&s->ring_lock);
    for (;;) {
        if (s->finished) {
            pthread_mutex_unlock(&s->ring_lock);
            return s->range_end;
        }
        // Segments left waiting for their track go first, then sieving ahead.
        const uint32_t runnable = runnable_segment(s);
        if (runnable != s->segment_count) {
            carry_segment(s, runnable);
            continue;
        }
        if (!s->sieve_done && s->free_segments > 0) {
            sieve_next_segment(s);
            continue;
        }
        if (s->current_segment != s->segment_count) return hand_out(s, chunk_out);
        pthread_cond_wait(&s->ring_cond, &s->ring_lock);
    }
}

void sieve_release_chunk(prime_sieve* s, uint64_t chunk_start) {
    pthread_mutex_lock(&s->ring_lock);
    for (uint32_t i = 0; i < s->segment_count; ++i) {
        ring_segment& b = s->ring[i];
        // Only chunks handed out from a segment in use are held.
        if (b.state == segment_ready && b.start <= chunk_start &&
            chunk_start - b.start < 2ull * s->chunk_bits * b.chunks_given) {
            if (++b.chunks_done == s->chunks_per_segment) {
                b.state = segment_free;
                if (s->free_segments++ == 0) pthread_cond_broadcast(&s->ring_cond);
            }
            break;
        }
    }
    pthread_mutex_unlock(&s->ring_lock);
}

uint64_t sieve_position(const prime_sieve* s) { return s->next_chunk.load(std::memory_order_acquire); }

uint32_t sieve_chunk_words(const prime_sieve* s) { return s->chunk_words; }

void sieve_destroy(prime_sieve* s) {
    pthread_mutex_destroy(&s->ring_lock);
    pthread_cond_destroy(&s->ring_cond);
    for (uint32_t i = s->segment_count; i-- > 0;) {
        free(s->ring[i].starting);
        free(s->ring[i].scratch);
        free(s->ring[i].bitmap);
    }
    free(s->ring);
    buckets_destroy(s->buckets);
    medium_destroy(s->medium);
    s->next_chunk.~atomic();
    free(s);
}
