// Tests of the prime source: the sieving prime table, the segment sieve and
// the segment ring, each compared with a plain sieve of Eratosthenes
// written here, independently of the code under test.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

#include "sieve/sieve.h"
#include "sieve/wheel.h"

namespace {

constexpr uint64_t two62 = 1ull << 62;
constexpr uint32_t pattern[17] = {3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61};

// ---- reference ----

// Every prime up to n (2 included), by marking the multiples of each prime
// in a byte per number. Kept between calls and grown on demand.
const std::vector<uint64_t>& ref_primes_up_to(uint64_t n) {
    static std::vector<uint64_t> primes;
    static uint64_t covered = 0;
    if (n > covered) {
        std::vector<char> composite(n + 1, 0);
        primes.clear();
        for (uint64_t i = 2; i <= n; ++i) {
            if (composite[i]) continue;
            primes.push_back(i);
            for (uint64_t j = i * i; j <= n; j += i) composite[j] = 1;
        }
        covered = n;
    }
    return primes;
}

// The odd numbers of [lo, hi), from 3 on, that have no odd prime factor
// p <= q other than themselves.
std::vector<uint64_t> ref_survivors(uint64_t lo, uint64_t hi, uint64_t q) {
    const uint64_t first = lo <= 3 ? 3 : (lo | 1);
    std::vector<uint64_t> out;
    if (first >= hi) return out;
    std::vector<char> alive((hi - first + 1) / 2, 1);  // index i: first + 2i
    for (uint64_t p : ref_primes_up_to(q)) {
        if (p == 2 || p > q) continue;
        uint64_t m = (first + p - 1) / p * p;  // first multiple of p at or after first
        if (m == p) m += p;                    // p itself survives
        if (m % 2 == 0) m += p;                // odd multiples only
        for (; m < hi; m += 2 * p) alive[(m - first) / 2] = 0;
    }
    for (uint64_t i = 0; i < alive.size(); ++i)
        if (alive[i]) out.push_back(first + 2 * i);
    return out;
}

uint32_t isqrt(uint64_t n) {
    uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<double>(n)));
    while (r * r > n) --r;
    while ((r + 1) * (r + 1) <= n) ++r;
    return static_cast<uint32_t>(r);
}

// A table of sieving primes of a test's own, freed also when a check
// fails.
struct scoped_table {
    prime_table table;
    explicit scoped_table(uint32_t qmax) : table(prime_table_make(qmax)) {}
    ~scoped_table() { prime_table_free(table); }
    scoped_table(const scoped_table&) = delete;
    scoped_table& operator=(const scoped_table&) = delete;
};

// Equal lists, reporting the first difference instead of both lists.
void expect_same(const std::vector<uint64_t>& got, const std::vector<uint64_t>& want) {
    EXPECT_EQ(got.size(), want.size());
    const auto diff = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    if (diff.first != got.end() || diff.second != want.end()) {
        ADD_FAILURE() << "first difference at index " << (diff.first - got.begin()) << ": got "
                      << (diff.first != got.end() ? std::to_string(*diff.first) : "(end)") << ", want "
                      << (diff.second != want.end() ? std::to_string(*diff.second) : "(end)");
    }
}

// Appends the numbers of the set bits of a bitmap whose bit 0 is base.
void append_bits(std::vector<uint64_t>& out, uint64_t base, const uint64_t* words, uint32_t n) {
    for (uint32_t w = 0; w < n; ++w)
        for (uint64_t bits = words[w]; bits; bits &= bits - 1)
            out.push_back(base + 2 * (64ull * w + std::countr_zero(bits)));
}

// ---- segment sieve driver ----

struct segment_sieve_run {
    std::vector<uint64_t> survivors;
    std::vector<uint32_t> word_counts;  // of the segments holding data
};

// Sieves [start, end) segment by segment to exhaustion, checking what
// every segment must satisfy: contiguous starts, the word count, no
// survivor at or past end, no write past max_words, and 0 from then on.
segment_sieve_run run_segment_sieve(const prime_table& table, uint64_t start, uint64_t end, uint32_t bound,
                                    uint32_t max_words) {
    constexpr uint64_t guard = 0x5A5A5A5A5A5A5A5Aull;
    segment_sieve_run run;
    segment_sieve* sieve = segment_sieve_create(table, start, end, bound);
    std::vector<uint64_t> buffer(max_words + 1);
    uint64_t expect_start = start <= 1 ? 3 : (start | 1);
    for (;;) {
        std::fill(buffer.begin(), buffer.end(), guard);
        uint64_t segment_start = 0;
        const uint32_t words = segment_sieve_next(sieve, &segment_start, buffer.data(), max_words);
        EXPECT_EQ(buffer[max_words], guard) << "write past the segment";
        if (words == 0) break;
        EXPECT_EQ(segment_start, expect_start);
        const uint64_t want_words = std::min<uint64_t>(max_words, (end - segment_start + 127) / 128);
        EXPECT_EQ(words, want_words) << "segment at " << segment_start;
        const size_t before = run.survivors.size();
        append_bits(run.survivors, segment_start, buffer.data(), words);
        for (size_t i = before; i < run.survivors.size(); ++i)
            if (run.survivors[i] >= end) {
                ADD_FAILURE() << "survivor " << run.survivors[i] << " at or past the end " << end;
                break;
            }
        run.word_counts.push_back(words);
        expect_start = segment_start + 128ull * words;
        if (words < max_words) {
            EXPECT_EQ(segment_sieve_next(sieve, &segment_start, buffer.data(), max_words), 0u);
            break;
        }
    }
    uint64_t segment_start = 0;
    EXPECT_EQ(segment_sieve_next(sieve, &segment_start, buffer.data(), max_words), 0u);
    segment_sieve_destroy(sieve);
    return run;
}

// ---- prime table ----

std::vector<uint64_t> table_contents(const prime_table& t) {
    return std::vector<uint64_t>(t.primes, t.primes + t.count);
}

std::vector<uint64_t> ref_odd_primes_up_to(uint64_t n) {
    std::vector<uint64_t> out;
    for (uint64_t p : ref_primes_up_to(n))
        if (p != 2 && p <= n) out.push_back(p);
    return out;
}

TEST(PrimeTable, InitialTable) {
    scoped_table owned(3);
    prime_table& t = owned.table;
    ASSERT_NE(t.primes, nullptr);
    EXPECT_EQ(t.count, 4791u);
    EXPECT_EQ(t.limit, 46348u);
    for (uint32_t i = 0; i < 17; ++i) EXPECT_EQ(t.primes[i], pattern[i]) << "entry " << i;
    expect_same(table_contents(t), ref_odd_primes_up_to(46347));
    EXPECT_EQ(t.primes[4791], 0xFFFFFFFFu);

    prime_table_free(t);
    EXPECT_EQ(t.primes, nullptr);
    prime_table_free(t);  // empty: nothing to do
    EXPECT_EQ(t.primes, nullptr);
    prime_table_extend(t, 1000);  // an empty table is made afresh
    EXPECT_EQ(t.count, 4791u);
    EXPECT_EQ(t.limit, 46348u);
}

TEST(PrimeTable, ExtensionByOnePrimeThenNothing) {
    scoped_table owned(46349);  // odd and prime: included
    prime_table& t = owned.table;
    EXPECT_EQ(t.count, 4792u);
    EXPECT_EQ(t.limit, 46350u);
    EXPECT_EQ(t.primes[4790], 46337u);
    EXPECT_EQ(t.primes[4791], 46349u);
    EXPECT_EQ(t.primes[4792], 0xFFFFFFFFu);

    const uint32_t* table = t.primes;
    for (uint32_t qmax : {46000u, 46349u, 46350u, 3u}) {
        prime_table_extend(t, qmax);
        EXPECT_EQ(t.primes, table) << qmax;
        EXPECT_EQ(t.count, 4792u) << qmax;
        EXPECT_EQ(t.limit, 46350u) << qmax;
    }
}

TEST(PrimeTable, ExtensionsMatchReference) {
    scoped_table owned(3);
    prime_table& t = owned.table;
    // Two extensions in a row, each ending on an odd prime bound, then one
    // that finds no new prime but raises the limit.
    struct step {
        uint32_t qmax, limit;
        uint64_t last;
    };
    for (const step& s : {step{1000003, 1000004, 1000003}, step{9999991, 9999992, 9999991},
                          step{10000000, 10000000, 9999991}}) {
        SCOPED_TRACE(s.qmax);
        prime_table_extend(t, s.qmax);
        EXPECT_EQ(t.limit, s.limit);
        const std::vector<uint64_t> want = ref_odd_primes_up_to(s.limit - 1);
        expect_same(table_contents(t), want);
        EXPECT_EQ(t.primes[t.count - 1], s.last);
        EXPECT_EQ(t.primes[t.count], 0xFFFFFFFFu);
    }
    EXPECT_EQ(t.count, 664578u);  // pi(10^7) less the prime 2
}

// ---- segment sieve ----

TEST(SegmentSieve, SurvivorsMatchReference) {
    struct sieve_case {
        const char* name;
        uint64_t start, end;  // end odd
        uint32_t bound, words;
    };
    const sieve_case cases[] = {
        {"start 1", 1, 100001, 317, 1},
        {"start 2", 2, 100001, 317, 3},
        {"start 3", 3, 262145, 512, 7},
        {"start 31, one-word segments", 31, 20001, 150, 1},
        {"start 37", 37, 20001, 150, 1},
        {"start 41", 41, 5001, 71, 2},
        {"start 59", 59, 30001, 174, 1},
        {"start 60", 60, 30001, 174, 2},
        {"start 61", 61, 30001, 174, 1},
        {"start 63", 63, 30001, 174, 3},
        {"start at the prime 67", 67, 30001, 174, 1},
        {"start at 67^2", 4489, 20001, 142, 2},
        {"one number", 7, 9, 61, 1},
        {"less than a word", 101, 175, 61, 4},
        {"qmax 3: only the pattern primes", 3, 60001, 3, 5},
        {"near 10^12", 999999800001ull, 1000000200001ull, 1000001, 64},
        {"near 10^15", 999999999900001ull, 1000000000100001ull, isqrt(1000000000100001ull), 1000},
        {"below 2^62 with qmax 10^7", two62 - 300000, two62 + 1, 10000000, 37},
        // Segments of four tiles: small primes on both sides of the tile
        // limit (tiled, or over the whole segment), bucket primes shorter
        // than a segment hitting it several times on the wheel.
        {"near 10^11, 4-tile segments", 100000000001ull, 100000000001ull + 2 * (3 * 1048576 + 1000), 316228, 16384},
        // Every bucket prime at least a segment long: one hit per full
        // segment, then the wheel's step; the last segment is partial.
        {"near 10^11, bucket primes longer than a segment", 100000000001ull, 100000000001ull + 2 * (20 * 131072 + 777),
         316228, 2048},
        {"below 2^62, bucket primes to 2^25 against 1024-word segments", two62 - 2 * 10 * 65536 - 1, two62 + 1,
         1u << 25, 1024},
    };
    for (const sieve_case& c : cases) {
        SCOPED_TRACE(c.name);
        const scoped_table owned(c.bound);
        const segment_sieve_run run = run_segment_sieve(owned.table, c.start, c.end, c.bound, c.words);
        expect_same(run.survivors, ref_survivors(c.start, c.end, std::max<uint32_t>(c.bound, 61)));
    }
}

TEST(SegmentSieve, PatternPrimesOnlyWithSmallBound) {
    const scoped_table owned(3);
    const std::vector<uint64_t> got = run_segment_sieve(owned.table, 3, 5001, 3, 2).survivors;
    const auto has = [&](uint64_t n) { return std::binary_search(got.begin(), got.end(), n); };
    for (uint32_t q : pattern) EXPECT_TRUE(has(q)) << q;
    for (uint64_t n : {9, 15, 21, 25, 27, 49, 3599 /* 59*61 */, 3721 /* 61^2 */}) EXPECT_FALSE(has(n)) << n;
    // The smallest odd prime factor of these exceeds 61: they survive.
    for (uint64_t n : {67, 4489 /* 67^2 */, 4757 /* 67*71 */}) EXPECT_TRUE(has(n)) << n;
}

TEST(SegmentSieve, SegmentBoundaries) {
    const scoped_table owned(100);
    // 5 segments of 4 words from 3 cover 3 .. 2563; the sieve then stops.
    struct boundary_case {
        uint64_t end;
        std::vector<uint32_t> words;
    };
    const boundary_case cases[] = {
        {3 + 128 * 4 * 5, {4, 4, 4, 4, 4}},       // ends exactly on a segment boundary
        {3 + 128 * 4 * 5 - 2, {4, 4, 4, 4, 4}},   // one odd number short: partial last word
        {3 + 128 * 4 * 5 + 2, {4, 4, 4, 4, 4, 1}},  // one odd number over
        {3 + 128 * 4 * 4 + 128 * 3 + 70, {4, 4, 4, 4, 4}},
        {3 + 128 * 4 * 4 + 128 * 2 + 2, {4, 4, 4, 4, 3}},
    };
    for (const boundary_case& c : cases) {
        SCOPED_TRACE(c.end);
        const segment_sieve_run run = run_segment_sieve(owned.table, 3, c.end, 100, 4);
        EXPECT_EQ(run.word_counts, c.words);
        expect_same(run.survivors, ref_survivors(3, c.end, 100));
    }
}

TEST(SegmentSieve, SplitRangeGivesSameSurvivors) {
    struct split_case {
        uint64_t start, middle, end;  // middle and end odd
        uint32_t bound, words;
    };
    const split_case cases[] = {
        {3, 47, 40001, 200, 3},
        {3, 4489, 40001, 200, 1},
        {1000000001, 1000012345, 1000300001, 31623, 16},
        {1000000000001ull, 1000000000001ull + 128 * 64 * 3, 1000000400001ull, 1000001, 64},
    };
    for (const split_case& c : cases) {
        SCOPED_TRACE(c.middle);
        const scoped_table owned(c.bound);
        const prime_table& t = owned.table;
        std::vector<uint64_t> split = run_segment_sieve(t, c.start, c.middle, c.bound, c.words).survivors;
        const std::vector<uint64_t> second = run_segment_sieve(t, c.middle, c.end, c.bound, c.words).survivors;
        split.insert(split.end(), second.begin(), second.end());
        expect_same(split, run_segment_sieve(t, c.start, c.end, c.bound, c.words).survivors);
    }
}

// ---- the wheel of the large primes ----

// The first multiple m*q at or after max(s, q^2) with m odd and prime to 15,
// and the ones after it, against a walk over every odd m.
TEST(Wheel, FirstMultipleAndStepsMatchAWalkOverOddMultiples) {
    struct wheel_case {
        uint32_t q;
        uint64_t s;  // odd
    };
    const wheel_case cases[] = {
        {67, 3},                              // from the square
        {67, 67 * 67},                        // at the square
        {67, 67 * 67 + 2},                    // just past it: m = 69 = 3 * 23 is skipped
        {4099, 1000000000001ull},
        {262147, 262147ull * 262147 + 2 * 262147 * 3},  // at m = q + 6, divisible by 3
        {46337, two62 - 1},
        {2147483647u, two62 - 1},             // 2^31 - 1 near 2^62: m*q just below 2^62 + 2^32
        {2147483629u, two62 - 2147483629ull * 2 + 1},
        {2147483647u, 2147483647ull * 2147483647 - 2},  // just below the square
        {2147483647u, 2147483647ull * 25},    // s is m*q with m = 25: the next m is 29
    };
    auto prime_to_15 = [](uint64_t m) { return m % 3 != 0 && m % 5 != 0; };
    for (const wheel_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "q " << c.q << " s " << c.s);
        const uint64_t from = std::max<uint64_t>(c.s, uint64_t{c.q} * c.q);
        uint64_t m = static_cast<uint64_t>((static_cast<unsigned __int128>(from) + c.q - 1) / c.q);
        if (m % 2 == 0) ++m;
        while (!prime_to_15(m)) m += 2;
        const wheel_start got = wheel_first(c.q, c.s);
        EXPECT_EQ(got.bit, (m * c.q - c.s) / 2);
        ASSERT_LT(got.wheel, 8u);
        EXPECT_EQ(wheel_residue[got.wheel], m % 30);
        // Twenty steps on from there, as the sieve takes them.
        uint64_t bit = got.bit;
        uint32_t w = got.wheel;
        for (int k = 0; k < 20; ++k) {
            bit += uint64_t{wheel_step[w]} * c.q;
            w = (w + 1) & 7;
            m += 2;
            while (!prime_to_15(m)) m += 2;
            EXPECT_EQ(bit, (m * c.q - c.s) / 2) << "step " << k;
        }
    }
}

// ---- segment ring ----

struct ring_case {
    const char* name;
    uint64_t start, pmax;
    uint32_t qmax, chunk_bytes, segment_bytes, segments, threads;
};

struct ring_run {
    std::vector<uint64_t> survivors;  // sorted
    std::vector<uint64_t> starts;     // in hand-out order when one thread ran, else sorted
    size_t distinct_chunks = 0;       // distinct chunk addresses handed out
    uint64_t final_position = 0;
};

// Runs the ring to its end with c.threads workers taking and releasing
// chunks concurrently while this thread watches sieve_position. Checks
// what every chunk must satisfy: starts ascending per worker, no survivor
// at or past the range end, contents unchanged while held. With
// bogus_releases, each worker also releases positions that no segment
// holds.
// With ring_threads > 0 the ring is made for that many workers
// (sieve_create_threads), else for one (sieve_create).
ring_run run_ring(const ring_case& c, int single_thread, bool bogus_releases = false, uint32_t ring_threads = 0) {
    struct worker_result {
        std::vector<uint64_t> survivors, starts;
        std::set<const uint64_t*> chunks;
        bool descending = false, past_end = false, changed = false, moved_pointer = false;
    };
    scoped_table owned(c.qmax);
    prime_sieve* sieve = ring_threads ? sieve_create_threads(owned.table, c.start, c.pmax, c.qmax, c.chunk_bytes,
                                                             c.segment_bytes, c.segments, ring_threads)
                                      : sieve_create(owned.table, c.start, c.pmax, c.qmax, c.chunk_bytes,
                                                     c.segment_bytes, c.segments);
    const uint32_t words = sieve_chunk_words(sieve);
    const uint64_t end = c.pmax | 1;
    std::vector<worker_result> results(c.threads);
    std::atomic<uint32_t> running{c.threads};

    auto worker = [&](worker_result& me) {
        for (;;) {
            const uint64_t* chunk = nullptr;
            const uint64_t start = sieve_get_chunk(sieve, &chunk);
            if (start >= c.pmax) {
                me.moved_pointer |= chunk != nullptr;
                break;
            }
            me.descending |= !me.starts.empty() && start <= me.starts.back();
            me.starts.push_back(start);
            me.chunks.insert(chunk);
            uint64_t hash = 0;
            for (uint32_t w = 0; w < words; ++w) hash = (hash ^ chunk[w]) * 0x100000001B3ull;
            const size_t before = me.survivors.size();
            append_bits(me.survivors, start, chunk, words);
            me.past_end |= me.survivors.size() > before && me.survivors.back() >= end;
            std::this_thread::yield();
            uint64_t again = 0;
            for (uint32_t w = 0; w < words; ++w) again = (again ^ chunk[w]) * 0x100000001B3ull;
            me.changed |= again != hash;
            if (bogus_releases) {
                sieve_release_chunk(sieve, 1);
                sieve_release_chunk(sieve, end + 1000);
                sieve_release_chunk(sieve, start + 128ull * words);  // the next chunk: one worker has not had it
            }
            sieve_release_chunk(sieve, start);
        }
        running.fetch_sub(1);
    };

    std::vector<std::thread> pool;
    if (single_thread) {
        worker(results[0]);
    } else {
        for (worker_result& r : results) pool.emplace_back(worker, std::ref(r));
        uint64_t seen = 0;
        bool backwards = false;
        while (running.load() > 0) {
            const uint64_t p = sieve_position(sieve);
            backwards |= p < seen;
            seen = p;
            std::this_thread::yield();
        }
        for (std::thread& t : pool) t.join();
        EXPECT_FALSE(backwards) << "sieve_position went backwards";
    }

    ring_run run;
    for (const worker_result& r : results) {
        EXPECT_FALSE(r.descending) << "a worker got a chunk start not above its previous one";
        EXPECT_FALSE(r.past_end) << "a survivor at or past the range end";
        EXPECT_FALSE(r.changed) << "a chunk changed while a worker held it";
        EXPECT_FALSE(r.moved_pointer) << "chunk_out written at the range end";
        run.survivors.insert(run.survivors.end(), r.survivors.begin(), r.survivors.end());
        run.starts.insert(run.starts.end(), r.starts.begin(), r.starts.end());
    }
    std::set<const uint64_t*> all;
    for (const worker_result& r : results) all.insert(r.chunks.begin(), r.chunks.end());
    run.distinct_chunks = all.size();
    std::sort(run.survivors.begin(), run.survivors.end());
    if (!single_thread) std::sort(run.starts.begin(), run.starts.end());

    // Once finished, every call returns the end and leaves chunk_out alone.
    const uint64_t marker = 0;
    const uint64_t* chunk = &marker;
    EXPECT_EQ(sieve_get_chunk(sieve, &chunk), end);
    EXPECT_EQ(chunk, &marker);
    run.final_position = sieve_position(sieve);
    sieve_destroy(sieve);
    return run;
}

// The chunk starts a ring must hand out from start: contiguous chunks up to
// the first one reaching the end.
std::vector<uint64_t> expected_starts(uint64_t start, uint64_t pmax, uint32_t chunk_words) {
    std::vector<uint64_t> out;
    for (uint64_t s = start <= 1 ? 3 : (start | 1); s < (pmax | 1); s += 128ull * chunk_words) out.push_back(s);
    return out;
}

void check_ring(const ring_case& c, const ring_run& run) {
    const uint64_t end = c.pmax | 1;
    const uint32_t chunk_words = sieve_plan(c.chunk_bytes, c.segment_bytes, c.segments).chunk_words;
    expect_same(run.survivors, ref_survivors(c.start, end, std::max<uint32_t>(c.qmax, 61)));
    const std::vector<uint64_t> want = expected_starts(c.start, c.pmax, chunk_words);
    expect_same(run.starts, want);
    if (!want.empty()) {
        EXPECT_EQ(run.final_position, want.back() + 128ull * chunk_words);
    }
}

const ring_case ring_cases[] = {
    // name, start, pmax, qmax, chunk bytes, segment bytes, segments, threads
    {"1 thread, segments 1 acts as 2", 3, 400000, 633, 40, 1000, 1, 1},
    {"2 threads, odd sizes", 1, 300000, 548, 56, 500, 3, 2},
    {"7 threads near 10^12, segments 7 acts as 4", 1000000000000ull, 1000000300000ull, 1000001, 24, 232, 7, 7},
    {"128 threads below 2^62, qmax 10^6", two62 - 2000000, two62, 1000000, 16, 2048, 4, 128},
    {"chunk over half the segment", 5, 100001, 317, 1000, 1024, 2, 3},
    {"chunk rounded down to 16 bytes", 2, 200000, 448, 23, 100, 4, 5},
    {"ends on a segment boundary", 3, 3 + 2 * 64 * 16 * 10 - 1, 143, 16, 128, 2, 3},
    {"default sizes, just over one segment", 1000000000, 1000000000 + 8388608 + 12345, 31757, 8192, 524288, 2, 4},
    {"range inside one chunk", 1000, 1100, 33, 8192, 524288, 2, 7},
    // Segments of 2^20 bits: a ring for one thread keeps the primes from
    // 262144 to a segment's length in the medium store, the longer ones in
    // the bucket store.
    {"medium and bucket primes of a one-thread ring near 10^13", 10000000000001ull, 10000000000001ull + 8500000, 2097152,
     65536, 131072, 2, 2},
};

TEST(Ring, ConcurrentWorkersGetEverySurvivorOnce) {
    for (const ring_case& c : ring_cases) {
        SCOPED_TRACE(c.name);
        const ring_run run = run_ring(c, 0);
        check_ring(c, run);
        const sieve_sizes z = sieve_plan(c.chunk_bytes, c.segment_bytes, c.segments);
        EXPECT_LE(run.distinct_chunks, size_t{z.segment_count} * z.chunks_per_segment);
    }
}

TEST(Ring, SingleThreadModeHandsOutInOrder) {
    for (const ring_case& c : ring_cases) {
        SCOPED_TRACE(c.name);
        ring_case one = c;
        one.threads = 1;
        check_ring(one, run_ring(one, 1, true));
    }
}

TEST(Ring, SegmentCountClampedToTwoToFour) {
    // One thread sieves ahead into every free segment, so the distinct
    // chunk addresses it sees are all the chunks of all the segments of the
    // ring.
    struct count_case {
        uint32_t segments, segment_count;
    };
    for (const count_case& k : {count_case{0, 2}, count_case{1, 2}, count_case{2, 2}, count_case{3, 3},
                                count_case{4, 4}, count_case{7, 4}, count_case{255, 4}}) {
        SCOPED_TRACE(k.segments);
        const ring_case c{"", 3, 3 + 2 * 64 * 30 * 9, 100, 48, 240, k.segments, 1};  // 6 words, 5 per segment
        EXPECT_EQ(sieve_plan(c.chunk_bytes, c.segment_bytes, c.segments).segment_count, k.segment_count);
        const ring_run run = run_ring(c, 1);
        check_ring(c, run);
        EXPECT_EQ(run.distinct_chunks, size_t{k.segment_count} * 5);
    }
}

TEST(Ring, SizingRules) {
    struct plan_case {
        uint32_t chunk_bytes, segment_bytes, segments;
        sieve_sizes want;
    };
    const plan_case cases[] = {
        {8192, 524288, 2, {1024, 64, 2}},   // defaults: a segment is 64 chunks of 1024 words
        {1024, 2048, 2, {128, 2, 2}},       // the driver's sizing for -C 8192 -B 1024 -t 1
        {16, 2048, 2, {2, 128, 2}},         // the driver's sizing for 128 threads, -B 1024
        {7, 1024, 1, {2, 64, 2}},           // chunks at least 16 bytes
        {23, 100, 7, {2, 6, 4}},            // both rounded down to whole words
        {1000, 1024, 3, {125, 2, 3}},       // chunk over half the segment: two chunks
        {16, 1u << 29, 2, {2, 1u << 24, 2}},  // segment capped at 256 MiB
        {1u << 20, (1u << 28) + (1u << 20), 2, {1u << 17, 256, 2}},
        {1u << 20, 1u << 28, 2, {1u << 17, 256, 2}},
        {1u << 31, 1024, 2, {1u << 24, 2, 2}},  // two chunks never exceed 256 MiB
    };
    for (const plan_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.chunk_bytes << " " << c.segment_bytes << " " << c.segments);
        const sieve_sizes z = sieve_plan(c.chunk_bytes, c.segment_bytes, c.segments);
        EXPECT_EQ(z.chunk_words, c.want.chunk_words);
        EXPECT_EQ(z.chunks_per_segment, c.want.chunks_per_segment);
        EXPECT_EQ(z.segment_count, c.want.segment_count);
    }
    scoped_table owned(61);
    prime_sieve* sieve = sieve_create(owned.table, 101, 1001, 61, 8192, 524288, 2);
    EXPECT_EQ(sieve_chunk_words(sieve), 1024u);
    sieve_destroy(sieve);
}

// Whether thread tid of this process is blocked in the kernel (state S in
// /proc: a futex wait, here that of a condition variable).
bool thread_asleep(long tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t end = text.rfind(')');  // the state follows the command name in parentheses
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
}

// Threads waiting for work must all wake up when a release frees a
// segment and when the segment sieved into it offers chunks for several of
// them; a waiter left asleep would, in the program, never reach a
// checkpoint.
TEST(Ring, WaitersWakeWhenWorkAppears) {
    // Two segments of three chunks of 8192 words; segments large enough
    // that the other waiters are asleep again before the sieving one is
    // done.
    constexpr uint64_t first = 1000000000001ull, chunk_span = 2 * 64 * 8192;
    scoped_table owned(1000010);
    prime_sieve* sieve = sieve_create(owned.table, first, first + 20 * chunk_span, 1000010, 65536, 3 * 65536, 2);
    const uint64_t* chunk = nullptr;
    std::vector<uint64_t> held;
    for (int i = 0; i < 6; ++i) held.push_back(sieve_get_chunk(sieve, &chunk));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(held[i], first + chunk_span * i);

    // Every segment is handed out and held: these threads have to wait.
    constexpr int waiters = 3;
    std::atomic<int> calling{0}, done{0};
    std::atomic<long> tids[waiters] = {};
    uint64_t got[waiters] = {};
    std::vector<std::thread> pool;
    for (int i = 0; i < waiters; ++i)
        pool.emplace_back([&, i] {
            const uint64_t* mine = nullptr;
            tids[i].store(static_cast<long>(syscall(SYS_gettid)));
            calling.fetch_add(1);
            got[i] = sieve_get_chunk(sieve, &mine);
            done.fetch_add(1);
        });
    while (calling.load() < waiters) std::this_thread::yield();
    // Every waiter is asleep in the ring before the release, however long
    // the threads took to get there.
    const auto asleep_by = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    auto all_asleep = [&] {
        for (const std::atomic<long>& tid : tids)
            if (!thread_asleep(tid.load())) return false;
        return true;
    };
    while (!all_asleep() && std::chrono::steady_clock::now() < asleep_by)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(all_asleep());
    EXPECT_EQ(done.load(), 0);

    // Returning the first segment lets one waiter sieve the next segment
    // into it; its three chunks are enough for all three waiters.
    for (int i = 0; i < 3; ++i) sieve_release_chunk(sieve, held[i]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (done.load() < waiters && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (done.load() < waiters) {
        // The sleepers cannot be joined: end the test process as failed.
        ADD_FAILURE() << done.load() << " of " << waiters << " waiters woke up";
        std::fflush(stdout);
        std::_Exit(1);
    }
    for (std::thread& t : pool) t.join();
    std::sort(got, got + waiters);
    for (int i = 0; i < waiters; ++i) EXPECT_EQ(got[i], first + chunk_span * (6 + i));
    for (uint64_t start : got) sieve_release_chunk(sieve, start);
    for (int i = 3; i < 6; ++i) sieve_release_chunk(sieve, held[i]);
    EXPECT_EQ(sieve_get_chunk(sieve, &chunk), first + chunk_span * 9);
    sieve_destroy(sieve);
}

// Rings made for several workers sieve up to 8 segments at once through
// the carried primes: the medium primes (a segment to 8 segments long) in
// tracks and the bucket store above them. Rings of up to 16 segments give
// the medium primes a track per ring segment and sieve them with the small
// primes; the 128-thread ring keeps them in the bucket store's tracks. Tiny
// segments against large sieving primes make primes jump hundreds of
// segments ahead, wrap the store's lists many times and drop out past the
// range end; ranges from 3 start primes at their squares segment by
// segment.
TEST(Ring, ThreadedRingsMatchReference) {
    const ring_case cases[] = {
        // name, start, pmax, qmax, chunk bytes, segment bytes, segments, threads
        {"8 threads from 3: bucket primes start at their squares", 3, 20000001, 4472, 16, 32, 2, 8},
        {"7 threads near 10^12, jumps of 580 segments", 1000000000000ull, 1000003000000ull, 1000001, 24, 232, 3, 7},
        {"15 threads below 2^62, qmax 10^7", two62 - 4000000, two62, 10000000, 16, 1024, 2, 15},
        {"128 threads near 10^15, full bound", 1000000000000000ull, 1000000002000000ull, 31622777, 16, 2048, 4, 128},
        {"2 threads, odd sizes, tracks of 2", 999999, 9000001, 3000, 40, 440, 2, 2},
        {"3 threads, 40 whole segments of 1024 bits", 1000000001, 1000000001 + 2 * 1024 * 40 - 1, 31623, 16, 128, 2, 3},
    };
    for (const ring_case& c : cases) {
        SCOPED_TRACE(c.name);
        const ring_run run = run_ring(c, 0, false, c.threads);
        check_ring(c, run);
        const sieve_sizes z = sieve_plan(c.chunk_bytes, c.segment_bytes, c.segments);
        EXPECT_LE(run.distinct_chunks, size_t{sieve_ring_segments(c.segments, c.threads)} * z.chunks_per_segment);
    }
    // The driver's fallback: a ring made for many workers, run by one.
    for (const ring_case& c : {cases[1], cases[4]}) {
        SCOPED_TRACE(c.name);
        ring_case one = c;
        one.threads = 1;
        check_ring(one, run_ring(one, 1, true, c.threads));
    }
}

// A segment of 512 numbers (4 words) inside the prime gap of 1132 after
// 1693182318746371 has no survivor at all; the ring must still hand out its
// chunks, and the tracks must carry every prime across it.
TEST(Ring, SegmentsWithoutPrimes) {
    constexpr uint64_t gap_start = 1693182318746371ull, gap_end = 1693182318747503ull;
    const ring_case c{"", gap_start - 3000, gap_end + 3000, isqrt(gap_end + 3000), 16, 32, 2, 6};
    const std::vector<uint64_t> want = ref_survivors(c.start, c.pmax | 1, c.qmax);
    const auto after = std::upper_bound(want.begin(), want.end(), gap_start);
    ASSERT_NE(after, want.end());
    ASSERT_EQ(*after, gap_end);
    ASSERT_EQ(*(after - 1), gap_start);
    for (uint32_t threads : {1u, 6u}) {
        SCOPED_TRACE(threads);
        const ring_run run = run_ring(c, 0, false, threads);
        check_ring(c, run);
    }
}

TEST(Ring, ResumeGivesTheSameSurvivorsFromThere) {
    const ring_case full{"", 1000000001, 1000200000, 31627, 40, 440, 2, 3};
    const ring_run whole = run_ring(full, 1);
    check_ring(full, whole);
    const uint32_t words = sieve_plan(full.chunk_bytes, full.segment_bytes, full.segments).chunk_words;
    ASSERT_GT(whole.starts.size(), 40u);
    // A checkpoint position (a chunk start in the middle of a segment),
    // and positions that are not: odd, and even (rounded up).
    for (uint64_t p : {whole.starts[37], whole.starts[37] + 2 * 1001, whole.starts[37] + 2 * 1001 + 1}) {
        SCOPED_TRACE(p);
        ring_case resumed = full;
        resumed.start = p;
        for (int single : {1, 0}) {
            const ring_run run = run_ring(resumed, single);
            std::vector<uint64_t> want;
            std::copy_if(whole.survivors.begin(), whole.survivors.end(), std::back_inserter(want),
                         [&](uint64_t n) { return n >= p; });
            expect_same(run.survivors, want);
            expect_same(run.starts, expected_starts(p, full.pmax, words));
        }
    }
}

TEST(Ring, EmptyRangeHandsOutNothing) {
    scoped_table owned(61);
    struct empty_case {
        uint64_t start, pmax;
    };
    for (const empty_case& c : {empty_case{100, 100}, empty_case{101, 100}, empty_case{500, 100},
                                empty_case{2, 2}, empty_case{1, 2}}) {
        SCOPED_TRACE(c.start);
        prime_sieve* sieve = sieve_create(owned.table, c.start, c.pmax, 61, 8192, 524288, 2);
        const uint64_t marker = 0;
        for (int call = 0; call < 3; ++call) {
            const uint64_t* chunk = &marker;
            EXPECT_EQ(sieve_get_chunk(sieve, &chunk), c.pmax | 1);
            EXPECT_EQ(chunk, &marker);
        }
        EXPECT_GE(sieve_position(sieve), c.pmax);
        sieve_destroy(sieve);
    }
}

}  // namespace
