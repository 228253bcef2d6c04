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
#include "sieve/wheel.h"
#include "util/xalloc.h"

// One 64-bit word: bits 0..30 the bit index of the prime's next multiple
// within the list's segment (below segment_bits <= 2^31), bits 31..33 the
// wheel index of that multiple's m (see wheel_residue), bits 34..63 the
// prime q (odd, below 2^31) shifted right by one. Bits 33.. shifted right
// by 33, with bit 0 set, give q back.
using bucket_entry = uint64_t;

struct bucket_page {
    bucket_page* next;
    uint32_t count;
    uint32_t unused;
    bucket_entry entry[];
};

namespace {

constexpr uint64_t entry_offset_mask = (1ull << 31) - 1;

inline bucket_entry make_entry(uint32_t q, uint32_t offset, uint32_t wheel) {
    return (static_cast<uint64_t>(q >> 1) << 34) | (static_cast<uint64_t>(wheel) << 31) | offset;
}

inline uint32_t entry_prime(bucket_entry e) { return static_cast<uint32_t>(e >> 33) | 1; }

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
        p = static_cast<bucket_page*>(xmalloc(sizeof(bucket_page) + s->page_entries * sizeof(bucket_entry), "the sieve's bucket store"));
        ++s->pages[track];
    }
    p->count = 0;
    return p;
}

inline bucket_page*& list(bucket_store* s, uint64_t segment, uint32_t track) {
    return s->lists[(segment & s->list_mask) * s->tracks + track];
}

inline void push(bucket_store* s, uint32_t track, uint64_t segment, bucket_entry entry) {
    bucket_page*& head = list(s, segment, track);
    bucket_page* p = head;
    if (!p || p->count == s->page_entries) {
        bucket_page* fresh = new_page(s, track);
        fresh->next = p;
        head = p = fresh;
    }
    p->entry[p->count++] = entry;
}

// o / d (d = segment_bits) for o < 2^34 (an offset below 2^31 plus up to
// three primes below 2^31), by a multiply and a shift: with l = ceil(log2 d),
// K = 34 + l and magic = ceil(2^K / d) = (2^K + e) / d, 0 <= e < d,
// o * magic / 2^K = o / d + o * e / (d 2^K). The second term is below
// 2^34 d / (d 2^K) = 2^-l <= 1/d and the fraction of o / d is at most
// (d - 1) / d, so the floor is o / d's. magic < 2^35 + 1 and the product
// stays below 2^69.
inline uint32_t div_bits(const bucket_store* s, uint64_t o) {
    return static_cast<uint32_t>((static_cast<unsigned __int128>(s->div_magic) * o) >> s->div_shift);
}

// Starts prime q at its first multiple m*q at or after max(base, q^2) with
// m prime to 30 (m = q when it starts at its square); drops it when that
// lies past the range.
void start_prime(bucket_store* s, uint32_t q) {
    const wheel_start w = wheel_first(q, s->base);
    if (w.bit >= (s->end - s->base) / 2) return;
    // The bit lies in segment 0 for a prime that starts at its square (the
    // store starts those of segment 0 only), and within 4q < 2^34 of base
    // otherwise.
    const uint32_t jump = w.bit < (1ull << 34) ? div_bits(s, w.bit) : static_cast<uint32_t>(w.bit / s->segment_bits);
    push(s, 0, jump, make_entry(q, static_cast<uint32_t>(w.bit - uint64_t{jump} * s->segment_bits), w.wheel));
}

}  // namespace

// The odd primes lo < q <= hi in ascending order, taken one at a time: from
// the table as far as it reaches, then from a segment sieve of their own,
// one window at a time. Holds only the window.
struct prime_stream {
    static constexpr uint32_t window_words = 2048;
    prime_table table;           // where the primes come from as far as it reaches
    const uint32_t* table_next;  // next table prime, or null once past the table
    const uint32_t* table_end;
    uint64_t hi;
    segment_sieve* sieve;        // the primes past the table, created on first use
    uint64_t sieve_from;         // its start
    uint64_t window_start;       // odd number of bit 0 of the window
    uint32_t window_count;       // words in the window
    uint32_t word;               // word being read
    uint64_t bits;               // its bits not yet taken
    uint64_t words[window_words];
};

namespace {

prime_stream* stream_create(const prime_table& table, uint32_t lo, uint64_t hi) {
    prime_stream* t = static_cast<prime_stream*>(xmalloc(sizeof(prime_stream)));
    t->table = table;
    t->table_next = std::upper_bound(table.primes, table.primes + table.count, lo);
    t->table_end = std::upper_bound(table.primes, table.primes + table.count, hi);
    t->hi = hi;
    t->sieve = nullptr;
    t->sieve_from = std::max<uint64_t>(table.limit, static_cast<uint64_t>(lo) + 1) | 1;
    t->window_count = t->word = 0;
    t->bits = 0;
    t->window_start = 0;
    return t;
}

void stream_destroy(prime_stream* t) {
    if (!t) return;
    if (t->sieve) segment_sieve_destroy(t->sieve);
    free(t);
}

// The next prime of the stream, or 0 when it is exhausted.
uint32_t stream_next(prime_stream* t) {
    if (t->table_next) {
        if (t->table_next < t->table_end) return *t->table_next++;
        t->table_next = nullptr;
        // The table holds every odd prime below its limit: the rest is
        // past it.
        if (t->hi < t->table.limit || t->sieve_from > t->hi) {
            t->hi = 0;
            return 0;
        }
        t->sieve = segment_sieve_create(t->table, t->sieve_from, (t->hi + 1) | 1, isqrt64((t->hi + 1) | 1));
    }
    if (!t->sieve) return 0;
    while (t->bits == 0) {
        if (++t->word >= t->window_count) {
            t->window_count = segment_sieve_next(t->sieve, &t->window_start, t->words, prime_stream::window_words);
            t->word = 0;
            if (t->window_count == 0) {
                segment_sieve_destroy(t->sieve);
                t->sieve = nullptr;
                return 0;
            }
        }
        t->bits = t->words[t->word];
    }
    const uint32_t q = static_cast<uint32_t>(t->window_start + 2 * (64ull * t->word + std::countr_zero(t->bits)));
    t->bits &= t->bits - 1;
    return q;
}

// Visits the odd primes q with lo < q <= hi in ascending order, in batches:
// from the table as far as it reaches, then by sieving the rest with it.
// visit(primes, n) returns false to stop.
template <class Visit>
void primes_between(const prime_table& table, uint32_t lo, uint32_t hi, Visit visit) {
    const uint32_t* from = std::upper_bound(table.primes, table.primes + table.count, lo);
    const uint32_t* to = std::upper_bound(table.primes, table.primes + table.count, hi);
    if (from < to && !visit(from, static_cast<uint32_t>(to - from))) return;
    if (static_cast<uint64_t>(hi) < table.limit) return;
    constexpr uint32_t words = 4096;
    const uint64_t start = std::max<uint64_t>(table.limit, static_cast<uint64_t>(lo) + 1) | 1;
    const uint64_t end = (static_cast<uint64_t>(hi) + 1) | 1;
    if (start >= end) return;
    segment_sieve* sieve = segment_sieve_create(table, start, end, isqrt64(end));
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
        count = static_cast<uint32_t*>(xmalloc(regions * sizeof(uint32_t), "the sieve's mask set-up"));
        std::fill(count, count + regions, 0);
        bits = static_cast<uint32_t*>(xmalloc(regions * staged * sizeof(uint32_t), "the sieve's mask set-up"));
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
    {
        const uint32_t l = static_cast<uint32_t>(std::bit_width(segment_bits - 1));
        const unsigned __int128 two_k = static_cast<unsigned __int128>(1) << (34 + l);
        s->div_shift = 34 + l;
        s->div_magic = static_cast<uint64_t>((two_k + segment_bits - 1) / segment_bits);
    }
    s->long_only = false;
    // A prime q jumps at most (segment_bits - 1 + 3q) / segment_bits
    // segments ahead (the wheel's longest step is 3q bits). While segment b is sieved, segments up to
    // b + tracks - 1 may be too and push entries up to max_jump beyond
    // themselves: none of those may share b's list.
    const uint64_t max_jump = (static_cast<uint64_t>(segment_bits) - 1 + 3ull * hi) / segment_bits;
    const uint64_t lists = std::bit_ceil(max_jump + tracks);
    s->list_mask = static_cast<uint32_t>(lists - 1);
    // Small pages when there are many lists, so that the part-filled pages
    // (every list of every track may hold one) waste little. The wheel's
    // longest step makes three times as many lists as a step of q would:
    // up to 16384 lists of all tracks keep pages of 254 entries (8 tracks
    // of primes to 2^31 against 2^22-bit segments). With 2048 lists of one
    // track, 254-entry pages also start a store of primes to 2^31 faster
    // than 1022-entry ones (measured on the start-up from 4e18).
    const uint64_t filling = lists * tracks;
    s->page_entries = filling <= 1024 ? 1022 : filling <= 16384 ? 254 : 62;
    s->lists = static_cast<bucket_page**>(xmalloc(lists * tracks * sizeof(bucket_page*), "the sieve's bucket store"));
    std::fill(s->lists, s->lists + lists * tracks, nullptr);
    s->spare = static_cast<bucket_page**>(xmalloc(tracks * sizeof(bucket_page*)));
    std::fill(s->spare, s->spare + tracks, nullptr);
    s->pages = static_cast<uint64_t*>(xmalloc(tracks * sizeof(uint64_t)));
    std::fill(s->pages, s->pages + tracks, 0);
    s->stream = nullptr;
    s->next_start = 0;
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
            s->mask = static_cast<uint64_t*>(xmalloc(words * sizeof(uint64_t), "the sieve's mask of large primes"));
            std::fill(s->mask, s->mask + words, 0);
            s->mask_from = mask_from;
        }
    }
}

// One of the pieces of equal length the primes are split into for the
// set-up, each set up by a thread of its own.
struct setup_piece {
    bucket_store view;  // the store with lists and spare pages of its own
    bucket_page* spare = nullptr;
    uint64_t pages = 0;
};

// Sets up the primes a < q <= b: into the mask when mask is set (their
// multiples from q^2 on), else started at their first multiple in the
// range, into the piece's own lists.
void set_up_piece(const bucket_store* s, setup_piece* me, uint32_t a, uint32_t b, bool mask, bool shared) {
    const uint64_t lists = static_cast<uint64_t>(s->list_mask) + 1;
    const uint64_t end = s->end;
    bucket_store* v = &me->view;
    *v = *s;
    v->tracks = 1;
    v->lists = static_cast<bucket_page**>(xmalloc(lists * sizeof(bucket_page*)));
    std::fill(v->lists, v->lists + lists, nullptr);
    v->spare = &me->spare;
    v->pages = &me->pages;
    if (mask) {
        mask_stager stage(v, shared);
        primes_between(s->table, a, b, [&](const uint32_t* primes, uint32_t n) {
            for (uint32_t i = 0; i < n; ++i) {
                if (static_cast<uint64_t>(primes[i]) * primes[i] >= end) return false;
                stage.add(primes[i]);
            }
            return true;
        });
    } else {
        primes_between(s->table, a, b, [&](const uint32_t* primes, uint32_t n) {
            for (uint32_t i = 0; i < n; ++i) start_prime(v, primes[i]);
            return true;
        });
    }
}

// Joins the pieces, in order, into track 0 of the store: their lists and
// page counts.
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
        // Pages a piece emptied are not kept: a fresh store has none.
        for (bucket_page* p = me.spare; p;) {
            bucket_page* next = p->next;
            free(p);
            --s->pages[0];
            p = next;
        }
    }
}

// Sets up the primes lo < q <= hi (into the mask or started, see
// set_up_piece), long ranges of primes in `threads` pieces at once.
void set_up(bucket_store* s, uint32_t lo, uint32_t hi, bool mask, uint32_t threads) {
    if (hi <= lo) return;
    const uint32_t pieces = hi - lo > (1u << 22) ? std::max<uint32_t>(threads, 1) : 1;
    std::vector<setup_piece> part(pieces);
    auto piece = [&](uint32_t k) {
        const uint32_t a = static_cast<uint32_t>(lo + uint64_t{hi - lo} * k / pieces);
        const uint32_t b = static_cast<uint32_t>(lo + uint64_t{hi - lo} * (k + 1) / pieces);
        set_up_piece(s, &part[k], a, b, mask, pieces > 1);
    };
    if (pieces == 1) {
        piece(0);
    } else {
        std::vector<std::thread> pool;
        for (uint32_t k = 0; k < pieces; ++k) pool.emplace_back(piece, k);
        for (std::thread& t : pool) t.join();
    }
    join_pieces(s, part);
}

}  // namespace

bucket_store* buckets_create(const prime_table& table, uint64_t base, uint64_t end, uint32_t segment_bits,
                             uint32_t lo, uint32_t hi, uint32_t tracks, uint32_t setup_threads) {
    bucket_store* s = new_store(base, end, segment_bits, hi, tracks);
    s->table = table;
    s->long_only = lo >= segment_bits - 1;
    if (end <= base || hi <= lo) return s;
    add_mask(s, lo, hi);
    // Segment 0 needs the primes whose square lies below its end: they
    // start now. The mask takes its primes now too. The primes between
    // join lazily, as the segments claimed reach their squares.
    const uint64_t first_end = std::min<uint64_t>(end, base + 2ull * segment_bits);
    const uint64_t below_mask = s->mask_from - 1;
    const uint32_t start_hi = static_cast<uint32_t>(std::min<uint64_t>({hi, below_mask, isqrt64(first_end - 1)}));
    set_up(s, lo, std::max(lo, start_hi), false, setup_threads);
    if (s->mask) set_up(s, static_cast<uint32_t>(s->mask_from - 1), hi, true, setup_threads);
    const uint64_t lazy_hi = std::min<uint64_t>(hi, below_mask);
    if (lazy_hi > std::max(lo, start_hi)) {
        s->stream = stream_create(table, std::max(lo, start_hi), lazy_hi);
        s->next_start = stream_next(s->stream);
    }
    return s;
}

void buckets_take_starting(bucket_store* s, uint64_t segment, uint32_t** primes, uint32_t* count,
                           uint32_t* capacity) {
    *count = 0;
    if (!s->next_start) return;
    const uint64_t segment_end = std::min<uint64_t>(s->end, s->base + 2 * (segment + 1) * s->segment_bits);
    while (s->next_start && static_cast<uint64_t>(s->next_start) * s->next_start < segment_end) {
        if (*count == *capacity) {
            *capacity = *capacity ? 2 * *capacity : 64;
            *primes = static_cast<uint32_t*>(xrealloc(*primes, *capacity * sizeof(uint32_t), "the sieve's starting primes"));
        }
        (*primes)[(*count)++] = s->next_start;
        s->next_start = stream_next(s->stream);
    }
    // Past the range: no prime of the stream is needed any more.
    if (!s->next_start || static_cast<uint64_t>(s->next_start) * s->next_start >= s->end) {
        s->next_start = 0;
        stream_destroy(s->stream);
        s->stream = nullptr;
    }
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
    stream_destroy(s->stream);
    free(s);
}

namespace {

// Clears the multiples of an entry's prime from its offset on below bits,
// walking the wheel; returns the offset past the last one (below bits + 3q,
// so below 2^34) and leaves the wheel index of its m in *w.
inline uint64_t clear_wheel(uint64_t* buffer, uint32_t bits, uint32_t q, uint64_t o, uint32_t* w) {
    uint32_t k = *w;
    while (o < bits) {
        buffer[o / 64] &= ~(1ull << (o % 64));
        o += static_cast<uint64_t>(wheel_step[k]) * q;
        k = (k + 1) & 7;
    }
    *w = k;
    return o;
}

}  // namespace

void buckets_sieve_segment(bucket_store* s, uint64_t segment, uint64_t* buffer, uint32_t bits,
                           const uint32_t* starting, uint32_t nstarting) {
    const bool last = segment >= s->last_segment;
    const uint32_t full = s->segment_bits;
    const uint32_t track = static_cast<uint32_t>(segment % s->tracks);
    // Every entry of a full segment whose primes are all at least a segment
    // long hits it exactly once: its offset is below segment_bits.
    const bool once = s->long_only && !last && bits == full;
    for (uint32_t from = 0; from < s->tracks; ++from) {
        bucket_page*& head = list(s, segment, from);
        bucket_page* page = head;
        head = nullptr;
        while (page) {
            const uint32_t n = page->count;
            const bucket_entry* e = page->entry;
            if (once) {
                for (uint32_t i = 0; i < n; ++i) {
                    const bucket_entry c = e[i];
                    const uint32_t o = static_cast<uint32_t>(c & entry_offset_mask);
                    const uint32_t w = static_cast<uint32_t>(c >> 31) & 7;
                    buffer[o / 64] &= ~(1ull << (o % 64));
                    const uint64_t next = o + static_cast<uint64_t>(wheel_step[w]) * entry_prime(c);
                    const uint32_t jump = div_bits(s, next);
                    const uint64_t target = segment + jump;
                    if (target > s->last_segment) continue;
                    push(s, track, target,
                         (c & ~((1ull << 34) - 1)) | (static_cast<uint64_t>((w + 1) & 7) << 31) |
                             (next - static_cast<uint64_t>(jump) * full));
                }
            } else {
                for (uint32_t i = 0; i < n; ++i) {
                    const bucket_entry c = e[i];
                    const uint32_t q = entry_prime(c);
                    uint32_t w = static_cast<uint32_t>(c >> 31) & 7;
                    const uint64_t next = clear_wheel(buffer, bits, q, c & entry_offset_mask, &w);
                    if (last) continue;
                    const uint32_t jump = div_bits(s, next);
                    const uint64_t target = segment + jump;
                    if (target > s->last_segment) continue;
                    push(s, track, target, make_entry(q, static_cast<uint32_t>(next - uint64_t{jump} * full), w));
                }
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

    // Start the primes whose square falls into this segment, at m = q.
    const uint64_t start = s->base + 2 * segment * full;
    for (uint32_t i = 0; i < nstarting; ++i) {
        const uint32_t q = starting[i];
        const uint64_t sq = static_cast<uint64_t>(q) * q;
        uint32_t w = wheel.index[q % 30];
        const uint64_t next = clear_wheel(buffer, bits, q, (sq - start) / 2, &w);
        if (last) continue;
        const uint32_t jump = div_bits(s, next);
        if (segment + jump <= s->last_segment)
            push(s, track, segment + jump, make_entry(q, static_cast<uint32_t>(next - uint64_t{jump} * full), w));
    }
}

uint64_t buckets_bytes(const bucket_store* s) {
    uint64_t pages = 0;
    for (uint32_t i = 0; i < s->tracks; ++i) pages += s->pages[i];
    return sizeof(bucket_store) + (static_cast<uint64_t>(s->list_mask) + 1) * s->tracks * sizeof(bucket_page*) +
           pages * (sizeof(bucket_page) + s->page_entries * sizeof(bucket_entry)) +
           (s->stream ? sizeof(prime_stream) : 0) + (s->mask ? (s->last_segment + 1) * (s->segment_bits / 8) : 0);
}
