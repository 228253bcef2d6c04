// The bucket store of sieve/buckets.h: large sieving primes kept by the
// segment of their next odd multiple, in chained pages of 8-byte entries.
#include "sieve/buckets.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "sieve/sieve.h"
#include "util/xalloc.h"

struct bucket_entry {
    uint32_t prime;
    uint32_t offset;  // bit index of the next odd multiple within the list's segment
};

struct bucket_page {
    bucket_page* next;
    uint32_t count;
    uint32_t unused;
    bucket_entry entry[];
};

namespace {

uint32_t isqrt64(uint64_t n) {
    uint64_t r = static_cast<uint64_t>(__builtin_sqrt(static_cast<double>(n)));
    while (r * r > n) --r;
    while ((r + 1) * (r + 1) <= n) ++r;
    return static_cast<uint32_t>(r);
}

bucket_page* new_page(bucket_store* s, uint32_t track) {
    bucket_page* p = s->spare[track];
    if (p) {
        s->spare[track] = p->next;
    } else {
        p = static_cast<bucket_page*>(xmalloc(sizeof(bucket_page) + s->page_entries * sizeof(bucket_entry)));
        ++s->pages[track];
    }
    p->count = 0;
    return p;
}

inline bucket_page*& list(bucket_store* s, uint64_t segment, uint32_t track) {
    return s->lists[(segment & s->list_mask) * s->tracks + track];
}

inline void push(bucket_store* s, uint32_t track, uint64_t segment, uint32_t prime, uint32_t offset) {
    bucket_page*& head = list(s, segment, track);
    bucket_page* p = head;
    if (!p || p->count == s->page_entries) {
        bucket_page* fresh = new_page(s, track);
        fresh->next = p;
        head = p = fresh;
    }
    p->entry[p->count++] = {prime, offset};
}

// Starts prime q at its first odd multiple m at or after max(base, q^2);
// drops it when m lies past the range.
void start_prime(bucket_store* s, uint32_t q) {
    const uint64_t bit = sieve_first_clear(q, s->base);
    if (bit >= (s->end - s->base) / 2) return;
    push(s, 0, bit / s->segment_bits, q, static_cast<uint32_t>(bit % s->segment_bits));
}

// Visits the odd primes q with lo < q <= hi in ascending order, in batches:
// from the table as far as it reaches, then by sieving the rest with it.
// visit(primes, n) returns false to stop.
template <class Visit>
void primes_between(uint32_t lo, uint32_t hi, Visit visit) {
    const uint32_t* from = std::upper_bound(sieve_primes, sieve_primes + sieve_prime_count, lo);
    const uint32_t* to = std::upper_bound(sieve_primes, sieve_primes + sieve_prime_count, hi);
    if (from < to && !visit(from, static_cast<uint32_t>(to - from))) return;
    if (static_cast<uint64_t>(hi) < sieve_prime_limit) return;
    constexpr uint32_t words = 4096;
    const uint64_t start = std::max<uint64_t>(sieve_prime_limit, static_cast<uint64_t>(lo) + 1) | 1;
    const uint64_t end = (static_cast<uint64_t>(hi) + 1) | 1;
    if (start >= end) return;
    segment_sieve* sieve = segment_sieve_create(start, end, isqrt64(end));
    uint64_t* buffer = static_cast<uint64_t*>(xmalloc(words * sizeof(uint64_t)));
    uint32_t* batch = static_cast<uint32_t*>(xmalloc(64 * words * sizeof(uint32_t)));
    uint64_t segment_start;
    while (uint32_t n = segment_sieve_next(sieve, &segment_start, buffer, words)) {
        uint32_t count = 0;
        for (uint32_t w = 0; w < n; ++w)
            for (uint64_t b = buffer[w]; b; b &= b - 1)
                batch[count++] = static_cast<uint32_t>(segment_start + 2 * (64 * w + std::countr_zero(b)));
        if (!visit(batch, count)) break;
    }
    free(batch);
    free(buffer);
    segment_sieve_destroy(sieve);
}

// Sets the mask bits of the odd multiples of primes. The multiples of
// consecutive primes lie all over the mask, so they are staged by region
// first and set a region at a time, within the cache.
struct mask_stager {
    static constexpr uint32_t region_shift = 23;  // 1 MiB of mask
    static constexpr uint32_t staged = 4096;
    bucket_store* s;
    uint64_t regions;
    uint32_t* count;
    uint32_t* bits;  // per region: staged bit indexes within it

    bool shared;     // other threads set bits of the same mask

    mask_stager(bucket_store* store, bool others) : s(store), shared(others) {
        regions = (((store->end - store->base) / 2) >> region_shift) + 1;
        count = static_cast<uint32_t*>(xmalloc(regions * sizeof(uint32_t)));
        std::fill(count, count + regions, 0);
        bits = static_cast<uint32_t*>(xmalloc(regions * staged * sizeof(uint32_t)));
    }
    ~mask_stager() {
        for (uint64_t r = 0; r < regions; ++r) flush(r);
        free(count);
        free(bits);
    }
    void flush(uint64_t r) {
        uint64_t* m = s->mask + (r << (region_shift - 6));
        const uint32_t* b = bits + r * staged;
        // Several setup threads may share a mask word.
        if (shared) {
            for (uint32_t i = 0; i < count[r]; ++i)
                __atomic_fetch_or(&m[b[i] / 64], 1ull << (b[i] % 64), __ATOMIC_RELAXED);
        } else {
            for (uint32_t i = 0; i < count[r]; ++i) m[b[i] / 64] |= 1ull << (b[i] % 64);
        }
        count[r] = 0;
    }
    // The odd multiples of q from max(base, q^2) on.
    void add(uint32_t q) {
        for (uint64_t bit = sieve_first_clear(q, s->base), stop = (s->end - s->base) / 2; bit < stop; bit += q) {
            const uint64_t r = bit >> region_shift;
            bits[r * staged + count[r]] = static_cast<uint32_t>(bit & ((1u << region_shift) - 1));
            if (++count[r] == staged) flush(r);
        }
    }
};

inline uint32_t div_bits(const bucket_store* s, uint32_t o) {
    return static_cast<uint32_t>((static_cast<unsigned __int128>(s->div_magic) * o) >> 64);
}

// The store without primes: its lists, spare pages and page counts for
// the range, the segment size, the largest prime hi and the tracks, and no
// mask.
bucket_store* new_store(uint64_t base, uint64_t end, uint32_t segment_bits, uint32_t hi, uint32_t tracks) {
    bucket_store* s = static_cast<bucket_store*>(xmalloc(sizeof(bucket_store)));
    s->tracks = tracks;
    s->base = base;
    s->end = end;
    s->segment_bits = segment_bits;
    s->last_segment = end > base ? ((end - base) / 2 - 1) / segment_bits : 0;
    s->div_magic = ~0ull / segment_bits + 1;
    // A prime q jumps at most (segment_bits - 1 + q) / segment_bits
    // segments ahead. While segment b is sieved, segments up to
    // b + tracks - 1 may be too and push entries up to max_jump beyond
    // themselves: none of those may share b's list.
    const uint64_t max_jump = (static_cast<uint64_t>(segment_bits) - 1 + hi) / segment_bits;
    const uint64_t lists = std::bit_ceil(max_jump + tracks);
    s->list_mask = static_cast<uint32_t>(lists - 1);
    // Small pages when there are many lists, so that the part-filled pages
    // (every list of every track may hold one) waste little.
    const uint64_t filling = lists * tracks;
    s->page_entries = filling <= 1024 ? 1022 : filling <= 8192 ? 254 : 62;
    s->lists = static_cast<bucket_page**>(xmalloc(lists * tracks * sizeof(bucket_page*)));
    std::fill(s->lists, s->lists + lists * tracks, nullptr);
    s->spare = static_cast<bucket_page**>(xmalloc(tracks * sizeof(bucket_page*)));
    std::fill(s->spare, s->spare + tracks, nullptr);
    s->pages = static_cast<uint64_t*>(xmalloc(tracks * sizeof(uint64_t)));
    std::fill(s->pages, s->pages + tracks, 0);
    s->pending = nullptr;
    s->pending_count = 0;
    s->mask = nullptr;
    s->mask_from = hi + 1ull;
    return s;
}

// A prime longer than an eighth of the range has at most four multiples
// in it: for a short range, a mask of all their multiples (one bit per
// odd number of the range) is smaller than their 8-byte entries. Gives the
// store an empty mask for the primes from mask_from on when it is.
void add_mask(bucket_store* s, uint32_t lo, uint32_t hi) {
    const uint64_t base = s->base, end = s->end;
    const uint64_t mask_from = std::max<uint64_t>((end - base) / 8, lo + 1ull);
    if (mask_from <= hi) {
        const auto approx_primes = [](double x) { return x / std::log(x); };
        const double entries = approx_primes(std::min<double>(hi, (end - base) / 2.0)) - approx_primes(mask_from);
        const uint64_t words = (s->last_segment + 1) * (s->segment_bits / 64);
        if (entries > 0 && words * 8.0 < 8.0 * entries) {
            s->mask = static_cast<uint64_t*>(xmalloc(words * sizeof(uint64_t)));
            std::fill(s->mask, s->mask + words, 0);
            s->mask_from = mask_from;
        }
    }
}

// One of the pieces of equal length the primes are split into for the
// set-up, each set up by a thread of its own.
struct setup_piece {
    bucket_store view;  // the store with lists, spare pages and waiting primes of its own
    bucket_page* spare = nullptr;
    uint64_t pages = 0, capacity = 0;
};

// Sets up piece k of pieces of the primes lo < q <= hi into the piece's
// own lists: primes whose square lies past the first segment wait, the
// others start now, those from the mask's first prime on go into the mask.
void set_up_piece(const bucket_store* s, setup_piece* me, uint32_t k, uint32_t pieces, uint32_t lo, uint32_t hi) {
    const uint64_t lists = static_cast<uint64_t>(s->list_mask) + 1;
    const uint64_t end = s->end;
    const uint64_t first_end = s->base + 2ull * s->segment_bits;
    bucket_store* v = &me->view;
    *v = *s;
    v->tracks = 1;
    v->lists = static_cast<bucket_page**>(xmalloc(lists * sizeof(bucket_page*)));
    std::fill(v->lists, v->lists + lists, nullptr);
    v->spare = &me->spare;
    v->pages = &me->pages;
    v->pending = nullptr;
    v->pending_count = 0;
    const uint32_t a = static_cast<uint32_t>(lo + uint64_t{hi - lo} * k / pieces);
    const uint32_t b = static_cast<uint32_t>(lo + uint64_t{hi - lo} * (k + 1) / pieces);
    mask_stager stage(v, pieces > 1);
    primes_between(a, b, [&](const uint32_t* primes, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t q = primes[i];
            const uint64_t sq = static_cast<uint64_t>(q) * q;
            if (sq >= end) return false;
            if (q >= v->mask_from) {
                stage.add(q);
            } else if (sq < first_end) {
                start_prime(v, q);
            } else {
                if (v->pending_count == me->capacity) {
                    me->capacity = me->capacity ? 2 * me->capacity : 4096;
                    v->pending = static_cast<uint32_t*>(xrealloc(v->pending, me->capacity * sizeof(uint32_t)));
                }
                v->pending[v->pending_count++] = q;
            }
        }
        return true;
    });
}

// Joins the pieces, in order, into track 0 of the store: their lists,
// page counts and waiting primes.
void join_pieces(bucket_store* s, std::vector<setup_piece>& part) {
    const uint64_t lists = static_cast<uint64_t>(s->list_mask) + 1;
    const uint32_t tracks = s->tracks;
    for (setup_piece& me : part) {
        bucket_store* v = &me.view;
        for (uint64_t i = 0; i < lists; ++i) {
            bucket_page* chain = v->lists[i];
            if (!chain) continue;
            bucket_page* tail = chain;
            while (tail->next) tail = tail->next;
            // The pieces' part-filled pages stay where they are in the
            // chain; only the head page is ever filled further.
            bucket_page*& head = s->lists[i * tracks];
            tail->next = head;
            head = chain;
        }
        free(v->lists);
        s->pages[0] += me.pages;
        if (v->pending_count) {
            s->pending = static_cast<uint32_t*>(
                xrealloc(s->pending, (s->pending_count + v->pending_count) * sizeof(uint32_t)));
            std::copy(v->pending, v->pending + v->pending_count, s->pending + s->pending_count);
            s->pending_count += v->pending_count;
        }
        free(v->pending);
    }
}

}  // namespace

bucket_store* buckets_create(uint64_t base, uint64_t end, uint32_t segment_bits, uint32_t lo, uint32_t hi,
                             uint32_t tracks, uint32_t setup_threads) {
    bucket_store* s = new_store(base, end, segment_bits, hi, tracks);
    if (end <= base || hi <= lo) return s;
    add_mask(s, lo, hi);
    // Long prime ranges are set up by setup_threads threads, into lists of
    // their own, joined in order after.
    const uint32_t pieces = hi - lo > (1u << 22) ? std::max<uint32_t>(setup_threads, 1) : 1;
    std::vector<setup_piece> part(pieces);
    auto set_up = [&](uint32_t k) { set_up_piece(s, &part[k], k, pieces, lo, hi); };
    if (pieces == 1) {
        set_up(0);
    } else {
        std::vector<std::thread> pool;
        for (uint32_t k = 0; k < pieces; ++k) pool.emplace_back(set_up, k);
        for (std::thread& t : pool) t.join();
    }
    join_pieces(s, part);
    return s;
}

namespace {

void free_chain(bucket_page* p) {
    while (p) {
        bucket_page* next = p->next;
        free(p);
        p = next;
    }
}

}  // namespace

void buckets_destroy(bucket_store* s) {
    const uint64_t lists = (static_cast<uint64_t>(s->list_mask) + 1) * s->tracks;
    for (uint64_t i = 0; i < lists; ++i) free_chain(s->lists[i]);
    for (uint32_t i = 0; i < s->tracks; ++i) free_chain(s->spare[i]);
    free(s->mask);
    free(s->lists);
    free(s->spare);
    free(s->pages);
    free(s->pending);
    free(s);
}

void buckets_sieve_segment(bucket_store* s, uint64_t segment, uint64_t* buffer, uint32_t bits) {
    const bool last = segment >= s->last_segment;
    const uint32_t full = s->segment_bits;
    const uint32_t track = static_cast<uint32_t>(segment % s->tracks);
    for (uint32_t from = 0; from < s->tracks; ++from) {
        bucket_page*& head = list(s, segment, from);
        bucket_page* page = head;
        head = nullptr;
        while (page) {
            const uint32_t n = page->count;
            const bucket_entry* e = page->entry;
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t q = e[i].prime;
                uint32_t o = e[i].offset;
                // o < bits <= 2^31 and q < 2^31: o + q fits 32 bits.
                while (o < bits) {
                    buffer[o / 64] &= ~(1ull << (o % 64));
                    o += q;
                }
                if (last) continue;
                const uint32_t jump = div_bits(s, o);
                const uint64_t target = segment + jump;
                if (target > s->last_segment) continue;
                push(s, track, target, q, o - jump * full);
            }
            bucket_page* next = page->next;
            page->next = s->spare[track];
            s->spare[track] = page;
            page = next;
        }
    }

    if (s->mask) {
        const uint64_t* m = s->mask + segment * (full / 64);
        for (uint32_t w = 0, words = (bits + 63) / 64; w < words; ++w) buffer[w] &= ~m[w];
    }

    // Start the waiting primes whose square falls into this segment: a run
    // of the ascending list found afresh, since segments may come out of
    // order.
    const uint64_t start = s->base + 2 * segment * full;
    const uint64_t segment_end = start + 2ull * bits;
    const uint32_t* p = s->pending;
    const uint32_t* first = std::lower_bound(p, p + s->pending_count, start, [](uint32_t q, uint64_t x) {
        return static_cast<uint64_t>(q) * q < x;
    });
    for (; first < p + s->pending_count; ++first) {
        const uint32_t q = *first;
        const uint64_t sq = static_cast<uint64_t>(q) * q;
        if (sq >= segment_end) break;
        uint32_t o = static_cast<uint32_t>((sq - start) / 2);
        while (o < bits) {
            buffer[o / 64] &= ~(1ull << (o % 64));
            o += q;
        }
        if (last) continue;
        const uint32_t jump = div_bits(s, o);
        if (segment + jump <= s->last_segment) push(s, track, segment + jump, q, o - jump * full);
    }
}

uint64_t buckets_bytes(const bucket_store* s) {
    uint64_t pages = 0;
    for (uint32_t i = 0; i < s->tracks; ++i) pages += s->pages[i];
    return sizeof(bucket_store) + (static_cast<uint64_t>(s->list_mask) + 1) * s->tracks * sizeof(bucket_page*) +
           pages * (sizeof(bucket_page) + s->page_entries * sizeof(bucket_entry)) +
           s->pending_count * sizeof(uint32_t) + (s->mask ? (s->last_segment + 1) * (s->segment_bits / 8) : 0);
}
