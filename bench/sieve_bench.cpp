// Prime source throughput: the segment ring and segment sieve, driven the
// way the worker threads drive them (get a chunk, extract its primes into a
// count and a sum, release it), against libprimesieve's iterator summing
// the same primes, with one thread and with every core, in the same run.
//
//   sieve_bench [--quick] [--threads N]
//
// Prints numbers of the range per second for both, their ratio, and
// whether the counts and sums agree (exit status 1 when they do not); then
// the start-up of open-ended runs (pmax = 2^62): the time until the first
// chunk is handed out.
#include <primesieve.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sieve/sieve.h"

namespace {

struct tally {
    uint64_t count = 0;
    uint64_t sum = 0;
};

struct measured {
    tally total;
    double seconds = 0;
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The bound of the sieving primes as the driver lowers it: the integer
// square root of pmax when 2^31 squared exceeds pmax.
uint32_t sieve_bound(uint64_t pmax) {
    uint64_t qmax = 2147483648u;
    if (qmax * qmax > pmax) qmax = static_cast<uint64_t>(std::sqrt(static_cast<double>(pmax)));
    return static_cast<uint32_t>(qmax);
}

// One worker: chunks until the range is exhausted, primes by bit scan.
void ring_worker(prime_sieve* sieve, uint64_t pmax, tally* out) {
    const uint32_t words = sieve_chunk_words(sieve);
    uint64_t count = 0, sum = 0;
    for (;;) {
        const uint64_t* chunk = nullptr;
        uint64_t start = sieve_get_chunk(sieve, &chunk);
        if (start >= pmax) break;
        for (uint32_t w = 0; w < words; ++w) {
            uint64_t bits = chunk[w];
            uint64_t base = start + 128 * static_cast<uint64_t>(w);
            while (bits) {
                uint64_t p = base + 2 * static_cast<uint64_t>(__builtin_ctzll(bits));
                ++count;
                sum += p;
                bits &= bits - 1;
            }
        }
        sieve_release_chunk(sieve, start);
    }
    out->count = count;
    out->sum = sum;
}

measured run_ring(prime_table& table, uint64_t start, uint64_t pmax, uint32_t qmax, uint32_t threads) {
    // Chunk sizing as the driver does it: at least one chunk per thread per
    // segment.
    uint32_t segment_bytes = 524288, chunk_bytes = 8192;
    if (segment_bytes / chunk_bytes < threads) {
        chunk_bytes = segment_bytes / threads;
        if (chunk_bytes <= 15) {
            chunk_bytes = 16;
            segment_bytes = 16 * threads;
        }
    }
    auto t0 = std::chrono::steady_clock::now();
    prime_sieve* sieve = sieve_create_threads(table, start, pmax, qmax, chunk_bytes, segment_bytes, 2, threads);
    std::vector<tally> parts(threads);
    std::vector<std::thread> pool;
    for (uint32_t i = 0; i < threads; ++i) pool.emplace_back(ring_worker, sieve, pmax, &parts[i]);
    for (std::thread& t : pool) t.join();
    measured m;
    m.seconds = seconds_since(t0);
    sieve_destroy(sieve);
    for (const tally& t : parts) {
        m.total.count += t.count;
        m.total.sum += t.sum;
    }
    return m;
}

void reference_worker(uint64_t lo, uint64_t hi, tally* out) {
    primesieve::iterator it(lo, hi);
    uint64_t count = 0, sum = 0;
    for (uint64_t p = it.next_prime(); p < hi; p = it.next_prime()) {
        ++count;
        sum += p;
    }
    out->count = count;
    out->sum = sum;
}

// libprimesieve: the range split into equal parts, one iterator per thread.
measured run_reference(uint64_t start, uint64_t pmax, uint32_t threads) {
    auto t0 = std::chrono::steady_clock::now();
    std::vector<tally> parts(threads);
    std::vector<std::thread> pool;
    uint64_t span = (pmax - start) / threads;
    for (uint32_t i = 0; i < threads; ++i) {
        uint64_t lo = start + span * i;
        uint64_t hi = i + 1 == threads ? pmax : lo + span;
        pool.emplace_back(reference_worker, lo, hi, &parts[i]);
    }
    for (std::thread& t : pool) t.join();
    measured m;
    m.seconds = seconds_since(t0);
    for (const tally& t : parts) {
        m.total.count += t.count;
        m.total.sum += t.sum;
    }
    return m;
}

// An open-ended ring (pmax = 2^62) from start for `threads` workers: each
// worker takes one chunk; returns the seconds until the first chunk was
// handed out.
double start_up(prime_table& table, uint64_t start, uint32_t threads) {
    const uint64_t pmax = 1ull << 62;
    const uint32_t qmax = sieve_bound(pmax);
    uint32_t segment_bytes = 524288, chunk_bytes = 8192;
    if (segment_bytes / chunk_bytes < threads) chunk_bytes = std::max<uint32_t>(segment_bytes / threads, 16);
    prime_table_extend(table, sieve_table_bound(qmax, segment_bytes));
    const auto t0 = std::chrono::steady_clock::now();
    prime_sieve* sieve = sieve_create_threads(table, start, pmax, qmax, chunk_bytes, segment_bytes, 2, threads);
    std::atomic<bool> first{false};
    double seconds = 0;
    std::vector<std::thread> pool;
    for (uint32_t i = 0; i < threads; ++i)
        pool.emplace_back([&] {
            const uint64_t* chunk = nullptr;
            const uint64_t at = sieve_get_chunk(sieve, &chunk);
            if (!first.exchange(true)) seconds = seconds_since(t0);
            sieve_release_chunk(sieve, at);
        });
    for (std::thread& t : pool) t.join();
    sieve_destroy(sieve);
    return seconds;
}

std::string cpu_fact(const char* key) {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown";
}

std::string cpu_flags() {
    std::istringstream words(cpu_fact("flags"));
    std::set<std::string> flags;
    for (std::string w; words >> w;) flags.insert(w);
    std::string have;
    for (const char* f : {"avx2", "avx512f", "avx512ifma"})
        have += std::string(have.empty() ? "" : " ") + f + (flags.count(f) ? "=yes" : "=no");
    return have;
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    uint32_t all = std::thread::hardware_concurrency();
    if (all == 0) all = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            all = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
            if (all < 1 || all > 128) all = 1;
        } else {
            std::fprintf(stderr, "usage: %s [--quick] [--threads N]\n", argv[0]);
            return 2;
        }
    }

    struct workload {
        const char* name;
        uint64_t start, length;
    };
    const workload loads[3] = {
        {"1e12", 1000000000000ull, quick ? 200000000ull : 10000000000ull},
        {"1e15", 1000000000000000ull, quick ? 100000000ull : 2000000000ull},
        {"4e18", 4000000000000000000ull, quick ? 100000000ull : 1000000000ull},
    };

    std::printf("machine: %s, %u cores, %s, compiler g++ %s\n", cpu_fact("model name").c_str(),
                std::thread::hardware_concurrency(), cpu_flags().c_str(), __VERSION__);
    std::printf("libprimesieve %s\n\n", primesieve::primesieve_version().c_str());
    std::printf("%-5s %12s %7s %9s %14s %14s %7s %12s %18s %s\n", "near", "numbers", "threads",
                "init s", "ring num/s", "primesieve", "ratio", "count", "sum", "agree");

    bool all_agree = true;
    prime_table table;
    for (const workload& w : loads) {
        uint64_t pmax = w.start + w.length;
        uint32_t qmax = sieve_bound(pmax);
        // The table only grows, as far as the ring needs it (the ring finds
        // the larger sieving primes itself, inside its measured time).
        auto t0 = std::chrono::steady_clock::now();
        prime_table_extend(table, sieve_table_bound(qmax, 524288));
        double init = seconds_since(t0);
        std::vector<uint32_t> thread_counts = {1};
        if (all > 1) thread_counts.push_back(all);
        for (uint32_t threads : thread_counts) {
            measured ring = run_ring(table, w.start, pmax, qmax, threads);
            measured ref = run_reference(w.start, pmax, threads);
            double ring_rate = static_cast<double>(w.length) / ring.seconds;
            double ref_rate = static_cast<double>(w.length) / ref.seconds;
            bool agree = ring.total.count == ref.total.count && ring.total.sum == ref.total.sum;
            all_agree = all_agree && agree;
            std::printf("%-5s %12llu %7u %9.2f %14.4g %14.4g %7.3f %12llu 0x%016llx %s\n", w.name,
                        static_cast<unsigned long long>(w.length), threads, init, ring_rate,
                        ref_rate, ring_rate / ref_rate,
                        static_cast<unsigned long long>(ring.total.count),
                        static_cast<unsigned long long>(ring.total.sum), agree ? "yes" : "NO");
            if (!agree)
                std::printf("      primesieve: count %llu sum 0x%016llx\n",
                            static_cast<unsigned long long>(ref.total.count),
                            static_cast<unsigned long long>(ref.total.sum));
            std::fflush(stdout);
        }
    }
    std::printf("\nratio = this prime source's rate / libprimesieve's rate (higher is better)\n");

    std::printf("\nstart-up of a range to 2^62: seconds until the first chunk is handed out\n");
    std::printf("%-5s %7s %9s\n", "from", "threads", "start s");
    for (const workload& w : loads) {
        std::vector<uint32_t> thread_counts = {1};
        if (all > 1) thread_counts.push_back(all);
        for (uint32_t threads : thread_counts) {
            std::printf("%-5s %7u %9.3f\n", w.name, threads, start_up(table, w.start, threads));
            std::fflush(stdout);
        }
    }
    prime_table_free(table);
    return all_agree ? 0 : 1;
}
