// The results position: the lowest of the sieve position, the primes each
// worker published and those the search holds, read in the order the
// primes move (sieve, worker, search), each stage publishing a prime before
// the one it came from lets go of it. So a prime that moves on while the
// position is read is seen at its new place, and none is missed.
#include "driver/progress.h"

#include <atomic>

#include "driver/search_api.h"
#include "driver/settings.h"
#include "sieve/sieve.h"

void progress_hold(run_state& run, int worker, uint64_t p) { run.held[worker].store(p, std::memory_order_release); }

void progress_release(run_state& run, int worker) { run.held[worker].store(0, std::memory_order_release); }

uint64_t progress_position(const run_context& ctx) {
    run_state& run = ctx.state;
    uint64_t p = sieve_position(run.sieve);
    const int workers = static_cast<int>(ctx.settings.nthreads);
    for (int i = 0; i < workers && i < max_workers; i++) {
        const uint64_t h = run.held[i].load(std::memory_order_acquire);
        if (h != 0 && h < p) p = h;
    }
    const uint64_t searching = ctx.search.pending_low(ctx.search.search, workers);
    if (searching < p) p = searching;
    // Every answer holds when given: a later one never goes back.
    uint64_t before = run.reached.load();
    while (before < p && !run.reached.compare_exchange_weak(before, p)) {
    }
    return p > before ? p : before;
}
