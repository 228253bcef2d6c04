// Independent count of the part a run sieved, for the wide-range tests:
// libprimesieve counts and sums the primes lo <= p < hi of a run over the
// range lo .. pmax, and reports the peak resident size it needed for that
// part with `threads` threads: the part split into equal pieces, one
// iterator per thread, each told that the range goes on to pmax (as the
// run's was). Its threads do not share their sieving primes (near 2^62
// each holds about 800 MB), so they are fewer where that would pass a
// memory budget.
//
//   prime_tally LO HI PMAX THREADS
//
// Prints "count=N sum=0x%016x rss_kb=K threads=T" (sum modulo 2^64).
#include <primesieve.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

long peak_rss_kb() {
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long kb = 0;
    while (fgets(line, sizeof line, f))
        if (strncmp(line, "VmHWM:", 6) == 0) kb = atol(line + 6);
    fclose(f);
    return kb;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: prime_tally LO HI PMAX THREADS\n");
        return 2;
    }
    const uint64_t lo = strtoull(argv[1], nullptr, 0), hi = strtoull(argv[2], nullptr, 0);
    const uint64_t pmax = strtoull(argv[3], nullptr, 0);
    int threads = atoi(argv[4]);
    if (hi <= lo || pmax < hi || threads < 1) {
        fprintf(stderr, "prime_tally: need LO < HI <= PMAX and THREADS >= 1\n");
        return 2;
    }
    // Sieving primes up to sqrt(pmax), about 10 bytes each per thread: keep
    // the threads within 4 GB.
    const double sq = std::sqrt(static_cast<double>(pmax));
    const double per_thread = 10.0 * sq / std::log(sq) + 4e6;
    while (threads > 1 && threads * per_thread > 4e9) --threads;

    struct part {
        uint64_t count = 0, sum = 0;
    };
    std::vector<part> parts(threads);
    std::vector<std::thread> pool;
    const uint64_t span = (hi - lo) / threads;
    for (int i = 0; i < threads; ++i) {
        const uint64_t a = lo + span * i, b = i == threads - 1 ? hi : a + span;
        pool.emplace_back([a, b, pmax, &out = parts[i]] {
            primesieve::iterator it(a, pmax);
            for (uint64_t p = it.next_prime(); p < b; p = it.next_prime()) {
                ++out.count;
                out.sum += p;
            }
        });
    }
    for (std::thread& t : pool) t.join();
    uint64_t count = 0, sum = 0;
    for (const part& x : parts) {
        count += x.count;
        sum += x.sum;
    }
    printf("count=%llu sum=0x%016llx rss_kb=%ld threads=%d\n", static_cast<unsigned long long>(count),
           static_cast<unsigned long long>(sum), peak_rss_kb(), threads);
    return 0;
}
