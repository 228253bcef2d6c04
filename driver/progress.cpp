// The results position: the lowest of the sieve position, the primes each
// worker published and those the search holds, read in the order the
// primes move (sieve, worker, search), each stage publishing a prime before
// the one it came from lets go of it. So a prime that moves on while the
// position is read is seen at its new place, and none is missed.
#include "driver/progress.h"

#include <atomic>

#include "driver/run_state.h"
#include "driver/settings.h"
#include "search/search.h"
#include "sieve/sieve.h"

namespace {

// 0: the worker holds nothing (as before it starts).
std::atomic<uint64_t> held[max_workers];
std::atomic<uint64_t> reached{0};

}  // namespace

void progress_hold(int worker, uint64_t p) { held[worker].store(p, std::memory_order_release); }

void progress_release(int worker) { held[worker].store(0, std::memory_order_release); }

uint64_t progress_position() {
    uint64_t p = sieve_position(run.sieve);
    const int workers = static_cast<int>(settings.nthreads);
    for (int i = 0; i < workers && i < max_workers; i++) {
        const uint64_t h = held[i].load(std::memory_order_acquire);
        if (h != 0 && h < p) p = h;
    }
    const uint64_t searching = search_pending_low(workers);
    if (searching < p) p = searching;
    // Every answer holds when given: a later one never goes back.
    uint64_t before = reached.load();
    while (before < p && !reached.compare_exchange_weak(before, p)) {
    }
    return p > before ? p : before;
}
