// Per-thread hooks of the search part: each worker sets the floating-point
// mode the kernels' residue arithmetic depends on and takes its place in
// the table of the primes the search holds; and the lowest of those.
#include "kernels/arith.h"
#include "search/batch.h"
#include "search/pending.h"
#include "search/search.h"

void search_thread_init(int worker) {
    set_fpu_mode();
    pending_worker = worker >= 0 && worker < pending_workers ? worker : -1;
}

uint64_t search_pending_low(int workers) {
    // The groups first, then the device: a group's primes are in a launch
    // before the group reads as empty.
    uint64_t low = UINT64_MAX;
    for (int i = 0; i < workers && i < pending_workers; i++) {
        const uint64_t p = group_pending[i].load(std::memory_order_acquire);
        if (p != 0 && p < low) low = p;
    }
    if (kernels.plan.pending_low) {
        const uint64_t p = kernels.plan.pending_low(kernels.plan);
        if (p < low) low = p;
    }
    return low;
}

void search_thread_fini() {}
